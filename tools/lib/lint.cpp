// Help-file lint: the file read by the program's own code in a PC model, piece by piece, and its findings in order.
#include "tools/lib/lint.h"
#include <string.h>
#include <algorithm>
#include "program.h"
#include "source/hyperfile.h"
#include "source/hyperfile_impl.h"
#include "source/shelf.h"
#include "startup/loader.h"
#include "tools/lib/input.h"
#include "tools/lib/lint_impl.h"
#include "tools/lib/modelrun.h"

namespace lintcheck {

namespace {

// Fills the line buffer before each read, so that the read's true end shows past a NUL inside
// the line: the bytes after the read's terminating NUL still hold it.
constexpr uint8_t UnreadByte = 0xFF;

}  // namespace

// Book by book, in line order; on one line, in the order of the checks (Phase), each as it
// was found.
void Linter::sortFindings() {
    std::vector<size_t> order(result.findings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const LintFinding &x = result.findings[a], &y = result.findings[b];
        if (x.book != y.book) return x.book < y.book;
        return x.line != y.line ? x.line < y.line : phases[a] < phases[b];
    });
    std::vector<LintFinding> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move(result.findings[i]));
    result.findings = std::move(sorted);
}

// Reads the books of the shelf up to (not with) book end, each as readPieces does; a file
// alone is book 0.
void Linter::readShelf(int16_t end) {
    const Shelf* shelf = program().source.shelf;
    for (book = 0; book < end; ++book) {
        nextLine = 1;
        previousLineEnd = true;
        tabLine = 0;
        // A load that stopped in a book leaves the books after it unread.
        if (shelf != nullptr && shelf->books[book].file == nullptr) break;
        HyperFile* file = bookFile(book);
        if (file == nullptr) break;  // it opened for the index, not now
        if (file->kind == HyperPlain) checkEndMark(shelf == nullptr ? path : hostPathOf(shelf->books[book].path));
        readPieces(file);
    }
    book = 0;
    closeBook();
}

// The host's name of a full DOS name as the PC model gives it: C: and the path.
std::string Linter::hostPathOf(const char* full) {
    std::string host = full + (full[0] != '\0' && full[1] == ':' ? 2 : 0);
    for (char& c : host)
        if (c == '\\') c = '/';
    return host;
}

// Reads the whole file as the pop-up reads it, one hyperReadLine at a time, each line
// taken by the index pass's own tests, and checks each piece as it comes.
void Linter::readPieces(HyperFile* file) {
    (void)hyperRewind(file);
    char buf[LineBufferSize];
    for (;;) {
        memset(buf, UnreadByte, sizeof buf);
        if (hyperReadLine(buf, file) == nullptr) break;
        onLine(*this, buf, (uint16_t)strlen(buf));
    }
    (void)hyperRewind(file);
    endOfFile();
}

void Linter::onLine(Linter& lint, const char* text, uint16_t length) {
    // The read's own end: the buffer holds UnreadByte past its terminating NUL.
    uint16_t read = LineBufferSize - 1;
    while (read > length && (uint8_t)text[read] == UnreadByte) --read;
    int line = lint.nextLine;
    bool lineEnd = read > 0 && text[read - 1] == '\n';
    uint16_t nulAt = read > length ? length : (uint16_t)0xFFFF;
    Piece piece{std::string(text, length), line, lineEnd, nulAt, isFrameLine(text, length), isRemarkLine(text, length)};
    if (piece.remark) piece.parsed = parseRemark(text, length);
    if (piece.remark && piece.parsed.keyword == RemarkKeyword::Include) piece.include = parseInclude(text, length);
    if (lineEnd) ++lint.nextLine;
    if (piece.remark && piece.parsed.memoryTaken && lint.book == 0) lint.memoryLine = line;
    lint.take(piece);
}

void Linter::take(const Piece& piece) {
    checkLine(piece);
    if (piece.remark && piece.parsed.keyword == RemarkKeyword::Alias) {
        const RemarkParse& r = piece.parsed;
        aliasLines.push_back(AliasLine{piece.line, piece.text.substr(r.wordStart, r.wordLength),
                                       piece.text.substr(r.nameStart, r.nameLength), book});
    }
    if (piece.frame) {
        frameLineNumbers.push_back(piece.line);
        frameBooks.push_back(book);
    }
    if (checkingFrames) checkFramePiece(piece);
    // A wide line's width, piece by piece to its end.
    for (WideLine& w : wide) w.total += withoutLineEnd(piece.text).size();
    if (piece.lineEnd) finishWideLines();
    previousLineEnd = piece.lineEnd;
}

void Linter::finishWideLines() {
    for (const WideLine& w : wide)
        result.findings[w.finding].message =
            "text line is " + std::to_string(w.total) + " characters wide on the screen: past column 79 it wraps";
    wide.clear();
}

void Linter::endOfFile() {
    if (checkingFrames) {
        phase = FramePhase;
        for (FrameCheck& c : open) finishFrame(c, nullptr);
        open.clear();
        for (const LostLines& l : losing) reportLost(l);
        losing.clear();
    }
    finishWideLines();
}

}  // namespace lintcheck

using namespace lintcheck;

LintResult lintHelpFile(const std::string& path) {
    LintResult result;
    Linter lint(result);
    lint.path = path;
    ToolMachine machine;
    machine.run([&] {
        Program& p = program();
        const char* failed = nullptr;
        LoadResult loaded = loadHelpFile(path.c_str(), &failed);
        if (p.source.sourceFile == nullptr) return;  // the file itself does not open
        result.opened = true;
        const Shelf* shelf = p.source.shelf;
        int16_t books = shelf == nullptr ? 1 : shelf->count;
        // A book that did not load ends the reading: the books behind it were never indexed.
        int16_t failedBook = -1;
        for (int16_t k = 1; loaded == LoadResult::CannotOpen && k < books; ++k)
            if (shelf->books[k].path.get() == failed) failedBook = k;
        lint.loaded = loaded;
        lint.includeLines.assign((size_t)books, 0);
        // The frames are checked as the file is read only when it loads: else the file will not
        // load at all, and that is all there is to say about its frames.
        lint.checkingFrames = loaded == LoadResult::Loaded;
        lint.reached.assign((size_t)p.source.frameCount, false);
        lint.readShelf(failedBook >= 0 ? failedBook : books);
        lint.phase = NamePhase;
        if (failedBook >= 0) {
            const LintBook& b = result.books[(size_t)failedBook - 1];
            lint.reportIn((int16_t)b.namedBy, lint.includeLines[(size_t)failedBook], LintSeverity::Error,
                          "book " + quoted(b.asNamed) + " does not load: it is not there, is a device or holds no " +
                              "frame, and TAVIK.COM stops with 'Cannot open file " + failed + "'");
        } else if (loaded == LoadResult::TooManyFrames && lint.frameLineNumbers.size() > (size_t)MaxFrames) {
            lint.reportIn(lint.frameBooks[MaxFrames], lint.frameLine(MaxFrames), LintSeverity::Error,
                          "frame 1025: the file will not load, since it may hold 1024 frames at most");
        } else if (loaded == LoadResult::TooManyFrames) {
            lint.report(1, LintSeverity::Error,
                        "the frames and the books' names need more than the 1024 rows of the frame table: the file "
                        "will not load");
        } else if (loaded == LoadResult::OutOfMemory) {
            lint.report(1, LintSeverity::Error, "the frame names do not fit in memory: the file will not load");
        } else if (loaded == LoadResult::Loaded) {
            if (p.source.frameCount == 0)
                lint.report(1, LintSeverity::Warning,
                            "the file holds no frame: TAVIK.COM loads it with"
                            " 'No frames in FILE - Please uninstall' and has nothing to show");
            lint.checkAliases();
            lint.checkReached();
            lint.phase = MemoryPhase;
            lint.checkMemory();
        }
        closeBook();
        (void)hyperClose(p.source.sourceFile);
    });
    if (!result.opened) {
        result.refusal = helpFileRefusal(path);
        if (result.refusal.empty()) result.refusal = "TAVIK.COM's file access cannot open it";
    }
    lint.sortFindings();
    return result;
}

const char* severityName(LintSeverity severity) {
    return severity == LintSeverity::Error ? "error" : severity == LintSeverity::Warning ? "warning" : "note";
}

std::string bookDisplayName(const std::string& fileName, const LintResult& result, int book) {
    if (book <= 0 || (size_t)book > result.books.size()) return fileName;
    const LintBook& b = result.books[(size_t)book - 1];
    const std::string& named = b.asNamed;
    bool alone = (named.size() >= 2 && named[1] == ':') || (!named.empty() && (named[0] == '\\' || named[0] == '/'));
    if (alone) return named;
    std::string folder = bookDisplayName(fileName, result, b.namedBy);
    size_t slash = folder.find_last_of("/\\:");
    return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + named;
}

std::string formatFindings(const std::string& fileName, const LintResult& result) {
    if (!result.opened) return fileName + ": error: cannot open it as a help file: " + result.refusal + "\n";
    std::string out;
    for (const LintFinding& f : result.findings)
        out += bookDisplayName(fileName, result, f.book) + ":" + std::to_string(f.line) + ": " +
               severityName(f.severity) + ": " + f.message + "\n";
    return out;
}

int lintExitStatus(const LintResult& result) {
    if (!result.opened) return 1;
    for (const LintFinding& f : result.findings)
        if (f.severity != LintSeverity::Note) return 1;
    return 0;
}
