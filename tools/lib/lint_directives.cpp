// Help-file lint, line by line: bytes the screen shows otherwise and the directives (INCLUDE, HOTKEY, MEMORY, ALIAS).
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>
#include <algorithm>
#include <map>
#include "program.h"
#include "source/shelf.h"
#include "tools/lib/lint_impl.h"

namespace lintcheck {

namespace {

// The PC keyboard's keys by scan code (set 1, as INT 09h reads them from port 60h) that give a
// character: the character, then the one with Shift. Other keys: nullptr.
const char* keyOfScanCode(uint8_t scan) {
    static const char* const Keys[] = {
        nullptr, nullptr, "1!",    "2@",    "3#",    "4$",    "5%",    "6^",    "7&",    "8*", "9(", "0)",
        "-_",    "=+",    nullptr, nullptr, "Qq",    "Ww",    "Ee",    "Rr",    "Tt",    "Yy", "Uu", "Ii",
        "Oo",    "Pp",    "[{",    "]}",    nullptr, nullptr, "Aa",    "Ss",    "Dd",    "Ff", "Gg", "Hh",
        "Jj",    "Kk",    "Ll",    ";:",    "'\"",   "`~",    nullptr, "\\|",   "Zz",    "Xx", "Cc", "Vv",
        "Bb",    "Nn",    "Mm",    ",<",    ".>",    "/?",    nullptr, nullptr, nullptr, "  ",
    };
    return scan < sizeof Keys / sizeof Keys[0] ? Keys[scan] : nullptr;
}

// The scan codes of Alt itself and of the other shift and lock keys: the BIOS takes them into
// its shift state (0040h:0017h), and none is a key to press with Alt.
const char* modifierOfScanCode(uint8_t scan) {
    switch (scan) {
    case 29: return "Ctrl";
    case 42: return "the left Shift";
    case 54: return "the right Shift";
    case 56: return "Alt itself";
    case 58: return "Caps Lock";
    case 69: return "Num Lock";
    case 70: return "Scroll Lock";
    default: return nullptr;
    }
}

std::string writtenNumber(const std::string& text, size_t column) {
    if (column >= text.size()) return "";
    size_t from = text.find_first_not_of(" \t\v\f\r\n", column);
    if (from == std::string::npos) return "";
    size_t to = text.find_first_not_of("0123456789", from + (text[from] == '-' || text[from] == '+'));
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}
bool hasDigits(const std::string& written) { return written.find_first_of("0123456789") != std::string::npos; }
// True when the written number is not the value read: it did not fit in 16 bits, or is negative.
bool wrapped(const std::string& written, uint16_t value) {
    if (!hasDigits(written)) return false;
    if (written[0] == '-') return value != 0;
    size_t digits = written.find_first_not_of("+0");
    std::string significant = digits == std::string::npos ? "0" : written.substr(digits);
    return significant.size() > 5 || std::stoul(significant) != value;
}

}  // namespace

// What no frame check sees: bytes the screen shows otherwise, directives that miss.
void Linter::checkLine(const Piece& piece) {
    phase = LinePhase;
    if (piece.nulAt != 0xFFFF)
        report(piece.line, LintSeverity::Warning,
               (piece.text.empty() ? std::string("a NUL byte") : "a NUL byte after " + quoted(piece.text)) +
                   " cuts the line: TAVIK.COM sees nothing of it after the NUL");
    if (piece.text.find('\t') != std::string::npos && tabLine != piece.line) {
        tabLine = piece.line;
        report(piece.line, LintSeverity::Warning,
               "a tab shows on the screen as a small circle, not as blanks: write blanks instead");
    }
    if (!piece.remark) return;
    RemarkKeyword keyword = piece.parsed.keyword;
    if (keyword == RemarkKeyword::Include) return checkInclude(piece);
    // A book's settings count only when it is loaded alone; its MEMORY line is no matter
    // here, the shelf's memory figure being what counts.
    if (book != 0 && keyword == RemarkKeyword::Memory) return;
    if (book != 0 &&
        (keyword == RemarkKeyword::Auto || keyword == RemarkKeyword::Hotkey || keyword == RemarkKeyword::Low)) {
        report(piece.line, LintSeverity::Note,
               "on the shelf only the file started sets AUTO, HOTKEY and LOW: this line counts when the book is "
               "loaded alone");
        return;
    }
    if (keyword == RemarkKeyword::Hotkey) checkHotkey(piece);
    if (keyword == RemarkKeyword::Memory) checkMemoryDirective(piece);
}

// An INCLUDE line: the book it names (the first line that names a book is where it is
// named from), a 17th file, a book's name that a frame has too.
void Linter::checkInclude(const Piece& piece) {
    const IncludeParse& r = piece.include;
    if (r.fileLength == 0) {
        report(piece.line, LintSeverity::Warning, "'.REMARK INCLUDE' without a file's name is ignored");
        return;
    }
    char room[2 * PathRoom];
    int16_t named = includedBook(book, piece.text.c_str() + r.fileStart, r.fileLength, room);
    if (named < 0) {
        if (loaded == LoadResult::TooManyBooks && !tooManyBooksSaid) {
            tooManyBooksSaid = true;
            report(piece.line, LintSeverity::Error,
                   "a 17th file: the shelf will not load, since it may hold 16 files at most (this one with "
                   "the books it names)");
        }
        return;
    }
    if (named == 0 || includeLines[(size_t)named] != 0) return;
    includeLines[(size_t)named] = piece.line;
    result.books.resize(std::max(result.books.size(), (size_t)named));
    result.books[(size_t)named - 1] = LintBook{book, piece.text.substr(r.fileStart, r.fileLength)};
    if (r.bookLength == 0) return;
    std::string bookName = piece.text.substr(r.bookStart, r.bookLength);
    const SourceState& s = program().source;
    int16_t row = findLinkTarget(bookName.c_str(), 0);
    if (row >= 0 && row < s.frameCount && loaded == LoadResult::Loaded)
        report(piece.line, LintSeverity::Warning,
               "the book's name " + quoted(bookName) + " is a frame's name too (frame " + std::to_string(row + 1) +
                   "): a link that names it opens that frame, not the book");
}

// A plain file ends for TAVIK.COM at its first 0x1A, as DOS's text files do: text after
// it is never read. (0x1A bytes alone after it, as padding, and blanks lose nothing.)
void Linter::checkEndMark(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    uint8_t chunk[65536];
    bool found = false;
    int line = 1;
    size_t linesAfter = 0, framesAfter = 0, textAfter = 0;
    bool lineStart = false, atLineStart = true;
    const char* frameWord = ".FRAME";
    size_t frameAt = SIZE_MAX;  // characters of ".FRAME" matched at a line's start
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t c = chunk[i];
            if (!found) {
                if (c == 0x1A) {
                    found = lineStart = true;  // the rest of its line counts as a line
                    if (atLineStart) frameAt = 0;
                } else if (c == '\n') {
                    ++line;
                }
                atLineStart = c == '\n';
                continue;
            }
            if (c != 0x1A && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
                ++textAfter;
                if (lineStart) ++linesAfter;
                lineStart = false;
            }
            if (frameAt < 6) frameAt = (uint8_t)frameWord[frameAt] == c ? frameAt + 1 : SIZE_MAX;
            if (frameAt == 6) ++framesAfter, frameAt = SIZE_MAX;
            if (c == '\n') lineStart = true, frameAt = 0;
        }
    }
    ::close(fd);
    if (textAfter == 0) return;
    report(line, LintSeverity::Warning,
           "a 0x1A byte (the DOS end-of-file mark) ends the file here for TAVIK.COM: the text after it is never "
           "read (" +
               std::to_string(textAfter) + " characters on " + std::to_string(linesAfter) + " lines" +
               (framesAfter ? "; .FRAME lines among them: " + std::to_string(framesAfter) : std::string()) + ")");
}

void Linter::checkHotkey(const Piece& piece) {
    const RemarkParse& l = piece.parsed;
    uint16_t scan = l.number;
    std::string written = writtenNumber(piece.text, HotkeyNumberColumn);
    if (l.displayChar == '\0' || l.displayChar == ' ' || !hasDigits(written)) {
        report(piece.line, LintSeverity::Warning,
               "'.REMARK HOTKEY' needs its key's character at column " + std::to_string(HotkeyCharColumn + 1) +
                   " and its scan code from column " + std::to_string(HotkeyNumberColumn + 1) +
                   " (as in '.REMARK HOTKEY Q 16'): this one sets" + " scan code " + std::to_string(scan) +
                   (scan == 0 ? ", which no key gives" : ""));
        return;
    }
    if (scan > 0xFF || wrapped(written, scan)) {
        report(piece.line, LintSeverity::Warning,
               "scan code " + written + " is above FFh: no key gives it, so the pop-up can never open");
        return;
    }
    if (scan == 0) {
        report(piece.line, LintSeverity::Warning, "scan code 0 is no key's: the pop-up can never open");
        return;
    }
    if (const char* modifier = modifierOfScanCode((uint8_t)scan)) {
        report(piece.line, LintSeverity::Warning,
               "scan code " + std::to_string(scan) + " is " + modifier +
                   ", which the BIOS keeps as a shift state, not a key to press with Alt: choose another key");
        return;
    }
    const char* key = keyOfScanCode((uint8_t)scan);
    char c = l.displayChar;
    char folded = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
    if (key != nullptr && folded != key[0] && c != key[1])
        report(piece.line, LintSeverity::Warning,
               "scan code " + std::to_string(scan) + " is the key '" + std::string(1, key[0] == ' ' ? ' ' : key[0]) +
                   "', not '" + std::string(1, c) + "': the start-up message names the hotkey Alt-" +
                   std::string(1, c));
}

void Linter::checkMemoryDirective(const Piece& piece) {
    const RemarkParse& l = piece.parsed;
    std::string written = writtenNumber(piece.text, MemoryNumberColumn);
    uint16_t kept = program().source.residentParagraphs;
    std::string stays = ": the resident memory stays " + std::to_string((unsigned long)kept * 16) + " bytes";
    if (!hasDigits(written))
        report(piece.line, LintSeverity::Warning,
               "'.REMARK MEMORY' without a size from column " + std::to_string(MemoryNumberColumn + 1) + " is ignored" +
                   stays);
    else if (wrapped(written, l.number))
        report(piece.line, LintSeverity::Warning,
               "MEMORY " + written + " is read modulo 65536 as " + std::to_string(l.number) +
                   (l.memoryTaken
                        ? ", which keeps " + std::to_string(l.number / 16 * 16) + " bytes: the largest size is 65535"
                        : ", which is ignored" + stays));
    else if (!l.memoryTaken)
        report(
            piece.line, LintSeverity::Warning,
            "MEMORY " + written + " is " + std::to_string(MemoryFloorBytes) + " bytes or less and is ignored" + stays);
}

// ALIAS lines that make no alias, or one that never opens its frame.
void Linter::checkAliases() {
    // Each word in capitals, and the line and the book that gave it.
    std::map<std::string, std::pair<int, int16_t>> seen;
    for (const AliasLine& a : aliasLines) {
        book = a.book;  // for the findings and where()
        if (a.word.empty() || a.name.empty()) {
            report(a.line, LintSeverity::Warning,
                   "'.REMARK ALIAS' needs a word and a frame's name after a blank, as in '.REMARK ALIAS MD "
                   "MKDIR': this line makes no alias");
            continue;
        }
        // The frame as the loading finds it: in the line's own book first, then on the shelf.
        int16_t frame = findInBookFirst(a.name.c_str(), a.book);
        if (frame < 0) {
            report(
                a.line, LintSeverity::Error,
                "alias " + quoted(a.word) + " is of " + quoted(a.name) + ", which no frame is named: it is left out");
            continue;
        }
        int16_t named = findFrameNoCase(a.word.c_str());
        if (named == frame) {
            report(a.line, LintSeverity::Warning,
                   "alias " + quoted(a.word) + " is the name of its own frame " + quoted(frameName(frame)) +
                       ": it adds nothing");
        } else if (named >= 0) {
            // Another book's frame: a shelf's way, noted; in the alias's own book, a slip.
            report(a.line, frameBooks[named] == a.book ? LintSeverity::Warning : LintSeverity::Note,
                   "alias " + quoted(a.word) + " is the name of frame " + quoted(frameName(named)) + where(named) +
                       ": the word opens that frame, never " + quoted(frameName(frame)));
        }
        std::string folded = a.word;
        for (char& c : folded) c = (char)foldUpper((uint8_t)c);
        auto [at, fresh] = seen.emplace(folded, std::make_pair(a.line, a.book));
        if (fresh) continue;
        if (at->second.second == a.book) {
            report(a.line, LintSeverity::Warning,
                   "alias " + quoted(a.word) + " again (first on line " + std::to_string(at->second.first) +
                       "): this later line is the one that counts");
            at->second.first = a.line;
        } else {
            report(a.line, LintSeverity::Note,
                   "alias " + quoted(a.word) + " again (first on line " + std::to_string(at->second.first) + " of " +
                       bookNameOf(at->second.second) +
                       "): on a shelf the line of the first book is the one that counts");
        }
    }
    book = 0;
}

// A book as the findings' messages name it: as its INCLUDE line does.
std::string Linter::bookNameOf(int16_t k) const {
    return k == 0 ? std::string("the file started") : result.books[(size_t)k - 1].asNamed;
}

}  // namespace lintcheck
