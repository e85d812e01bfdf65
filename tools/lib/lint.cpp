// Help-file lint: the file read by the program's own code in a PC model, then checked frame by frame.
#include "tools/lib/lint.h"
#include <stdint.h>
#include <string.h>
#include <algorithm>
#include <set>
#include "resident/resident.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "startup/program.h"
#include "tools/lib/modelrun.h"
#include "viewer/viewer.h"

namespace {

constexpr uint16_t MaxMemoryParagraphs = 4095;  // 65535 bytes, the largest MEMORY value
constexpr int StatusRow = 25;
constexpr int TitleColumn = 40;

// One piece of the file as hyperReadLine gives it: a whole line, or 255 characters of a
// longer one, with the number of the file line it comes from.
struct Piece {
    std::string text;
    int line;
};

bool startsWith(const std::string& s, const char* word) { return s.compare(0, strlen(word), word) == 0; }
bool isFrameLine(const std::string& s) { return startsWith(s, ".FRAME"); }

std::string withoutLineEnd(const std::string& s) {
    return !s.empty() && s.back() == '\n' ? s.substr(0, s.size() - 1) : s;
}

// A number in a directive: white space, a sign, decimal digits, modulo 65536.
uint16_t directiveNumber(const std::string& s, size_t from) {
    size_t i = from;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= 0x09 && s[i] <= 0x0D))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint16_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = (uint16_t)(v * 10 + (s[i] - '0'));
    return negative ? (uint16_t)-v : v;
}

// Where writeText leaves the cursor: LF down, CR to column 1, BS left, BEL nowhere, any
// other byte one column right and on to the next row after column 80. Nothing is drawn
// on the status row, as the frame display stops short of it.
struct Pen {
    int column = 1;
    int row = 1;
    bool full = false;

    // True when all of text fitted above the status row.
    bool draw(const std::string& text) {
        for (unsigned char c : text) {
            if (c == '\r') {
                column = 1;
            } else if (c == '\b') {
                if (column > 1) --column;
            } else if (c == '\a') {
            } else if (row >= StatusRow) {
                full = true;
                return false;
            } else if (c == '\n') {
                ++row;
            } else if (++column > 80) {
                column = 1;
                ++row;
            }
        }
        full = row >= StatusRow;
        return true;
    }
};

// One "~F" name "~E" of a line, as the markup rule of the display takes it.
struct Markup {
    std::string text;  // the link text
    int16_t frame;     // the frame it names, -1 none
    bool closed;       // a "~E" followed on the line
};

// The markup rule on one line: the line as shown (markers removed) and its links.
std::string applyMarkup(const std::string& raw, std::vector<Markup>& found) {
    std::string line = raw;
    size_t scan = 0;
    for (;;) {
        size_t open = line.find("~F", scan);
        if (open == std::string::npos) break;
        scan = open;
        line.erase(open, 2);
        size_t close = line.find("~E", open);
        if (close == std::string::npos) {
            found.push_back(Markup{line.substr(open), -1, false});
            continue;
        }
        line.erase(close, 2);
        std::string text = line.substr(open, close - open);
        int16_t k = findFrameNoCase(text.c_str());
        found.push_back(Markup{text, k, true});
        if (k >= 0) scan = close;
    }
    return line;
}

std::string quoted(const std::string& s) { return "'" + withoutLineEnd(s) + "'"; }

struct Linter {
    std::vector<Piece> pieces;
    std::vector<size_t> frameLines;  // piece index of each .FRAME line, in file order
    int memoryLine = 0;              // the MEMORY directive that took effect, 0 none
    LintResult& result;

    explicit Linter(LintResult& r) : result(r) {}

    void report(int line, LintSeverity severity, const std::string& message) {
        result.findings.push_back(LintFinding{line, severity, message});
    }

    // Reads the whole file as the index pass does, one hyperReadLine at a time.
    void readPieces(HyperFile* file) {
        char buf[LineBufferSize];
        int line = 1;
        while (hyperReadLine(buf, file) != nullptr) {
            Piece piece{buf, line};
            if (!piece.text.empty() && piece.text.back() == '\n') ++line;
            if (isFrameLine(piece.text)) frameLines.push_back(pieces.size());
            if (startsWith(piece.text, ".REMARK") && piece.text.compare(8, 6, "MEMORY") == 0 &&
                directiveNumber(piece.text, 15) > 36000)
                memoryLine = piece.line;
            pieces.push_back(piece);
        }
        (void)hyperRewind(file);
    }

    const char* frameName(int16_t i) const { return program().source.frames[i].name; }
    int frameLine(int16_t i) const { return pieces[frameLines[i]].line; }

    void checkNames() {
        SourceState& s = program().source;
        for (int16_t i = 0; i < s.frameCount; ++i) {
            std::string name = frameName(i);
            int line = frameLine(i);
            if (name.empty()) {
                report(line, LintSeverity::Error, "frame " + std::to_string(i + 1) +
                       " has an empty name: only an empty link '~F~E' reaches it");
            } else if (name.front() == ' ' || name.back() == ' ') {
                report(line, LintSeverity::Warning, "frame name " + quoted(name) +
                       " begins or ends with a blank, which is part of the name");
            }
            FrameEntry* first = findFrameExact(name.c_str());
            int16_t firstNoCase = findFrameNoCase(name.c_str());
            if (first != &s.frames[i]) {
                int16_t j = (int16_t)(first - s.frames);
                report(line, LintSeverity::Error, "frame " + quoted(name) + " has the same name as frame " +
                       std::to_string(j + 1) + " (line " + std::to_string(frameLine(j)) +
                       "): only the first can ever be shown");
            } else if (firstNoCase != i) {
                report(line, LintSeverity::Warning, "frame names " + quoted(name) + " and " +
                       quoted(frameName(firstNoCase)) + " (line " + std::to_string(frameLine(firstNoCase)) +
                       ") differ only in letter case: links and the word under the cursor reach only the first");
            }
        }
    }

    // The frame as the display draws it: title, rows, links, what is never shown.
    void checkFrame(int16_t i, std::vector<int>& linkedFrom) {
        SourceState& s = program().source;
        std::string name = frameName(i);
        bool shownAtAll = findFrameExact(name.c_str()) == &s.frames[i];
        size_t first = frameLines[i] + 1;
        size_t end = first;
        if (end < pieces.size()) ++end;  // the first line is the frame's whatever it begins with
        while (end < pieces.size() && pieces[end].text[0] != '.') ++end;

        if (first >= pieces.size()) {
            report(frameLine(i), LintSeverity::Warning, "frame " + quoted(name) + " has no text: the file ends here");
            return;
        }
        const Piece& head = pieces[first];
        bool titled = startsWith(head.text, ".TITLE");
        if (!titled && head.text[0] == '.') {
            report(head.line, LintSeverity::Warning, "frame " + quoted(name) +
                   " has no text of its own: the pop-up shows this line " + quoted(head.text) +
                   " and what follows as its text");
        }

        Pen pen;
        pen.draw(" " + std::to_string(i + 1) + ": " + name);
        if (titled) {
            std::string title = head.text.substr(6);
            size_t width = withoutLineEnd(title).size();
            if (TitleColumn + width - 1 >= 80)
                report(head.line, LintSeverity::Warning, "title is " + std::to_string(width) +
                       " characters from column 40: it wraps and pushes the text down a row");
            pen = Pen{TitleColumn, 1};
            pen.draw(title);
            pen.draw("\r");
        } else {
            pen.draw("\n");
        }
        pen.draw("\r\n");

        int shown = 0;
        for (size_t k = titled ? first + 1 : first; k < end; ++k) {
            const Piece& piece = pieces[k];
            bool continuation = k > 0 && !pieces[k - 1].text.empty() && pieces[k - 1].text.back() != '\n';
            std::vector<Markup> markup;
            std::string display = s.autoLinks ? piece.text : applyMarkup(piece.text, markup);
            bool visible = !pen.full;
            if (visible) {
                pen.draw(display);
                pen.draw("\r");
                ++shown;
            } else if (k == (titled ? first + 1 : first) + shown) {
                report(piece.line, LintSeverity::Warning, "frame " + quoted(name) + " shows " +
                       std::to_string(shown) + " text lines: this line and the " +
                       std::to_string(end - k - 1) + " after it never appear (rows 3 to 24 hold 22" +
                       " lines, and a line wider than 79 characters takes more rows)");
            }
            size_t width = withoutLineEnd(display).size();
            if (!continuation && width > 79) {
                size_t total = width;
                for (size_t n = k; n + 1 < pieces.size() && pieces[n].text.back() != '\n'; ++n)
                    total += withoutLineEnd(pieces[n + 1].text).size();
                report(piece.line, LintSeverity::Warning, "text line is " + std::to_string(total) +
                       " characters wide on the screen: past column 79 it wraps");
            }
            if (s.autoLinks) {
                if (piece.text.find("~F") != std::string::npos)
                    report(piece.line, LintSeverity::Warning,
                           "with AUTO on, the markup '~F' ... '~E' is shown as it is");
                if (visible && shownAtAll) findAutoLinks(piece.text.c_str(), findFrameNoCase(name.c_str()),
                                                         collectAutoLink, &linkedFrom);
                continue;
            }
            for (const Markup& m : markup) {
                if (!m.closed) {
                    report(piece.line, LintSeverity::Error,
                           "'~F' without '~E' on its line: the rest of the line is plain text");
                } else if (m.frame < 0) {
                    report(piece.line, LintSeverity::Error, "link " + quoted(m.text) +
                           " names no frame: it shows as plain text");
                } else if (visible && shownAtAll && m.frame != i) {
                    linkedFrom.push_back(m.frame);
                }
            }
        }

        // A directive inside the frame ends its text; what follows it until the next frame is lost.
        if (end < pieces.size() && !isFrameLine(pieces[end].text)) {
            const Piece& stop = pieces[end];
            if (startsWith(stop.text, ".TITLE"))
                report(stop.line, LintSeverity::Warning, "'.TITLE' is not the first line of frame " +
                       quoted(name) + ": it is no title and ends the frame's text here");
            size_t lost = 0;
            for (size_t k = end + 1; k < pieces.size() && !isFrameLine(pieces[k].text); ++k)
                if (pieces[k].text[0] != '.' && withoutLineEnd(pieces[k].text).find_first_not_of(' ') !=
                                                    std::string::npos)
                    ++lost;
            if (lost > 0)
                report(stop.line, LintSeverity::Warning, std::to_string(lost) +
                       " lines of text after this line never appear: a line that begins with '.' ends frame " +
                       quoted(name));
        }
    }

    static void collectAutoLink(void* context, int16_t, int16_t frame) {
        static_cast<std::vector<int>*>(context)->push_back(frame);
    }

    void checkFrames() {
        SourceState& s = program().source;
        std::vector<bool> reached(s.frameCount, false);
        for (int16_t i = 0; i < s.frameCount; ++i) {
            std::vector<int> links;
            checkFrame(i, links);
            for (int k : links) reached[k] = true;
            if (s.autoLinks && !links.empty()) {
                std::string names;
                std::set<int> seen;
                for (int k : links)
                    if (seen.insert(k).second) names += (names.empty() ? "" : ", ") + quoted(frameName(k));
                report(frameLine(i), LintSeverity::Note, "automatic links in frame " + quoted(frameName(i)) +
                       ": " + names);
            }
        }
        if (s.autoLinks) return;
        // Frame 0 is always reached by Home; a copy that can never be shown is reported already.
        for (int16_t i = 1; i < s.frameCount; ++i)
            if (!reached[i] && findFrameExact(frameName(i)) == &s.frames[i])
                report(frameLine(i), LintSeverity::Note, "no link points to frame " + quoted(frameName(i)) +
                       ": only PgUp, PgDn and the word under the cursor reach it");
    }

    void checkMemory() {
        uint16_t paragraphs = program().source.residentParagraphs;
        result.bytesNeeded = residentBytesNeeded();
        result.bytesKept = (unsigned long)paragraphs * 16;
        int line = memoryLine ? memoryLine : 1;
        std::string keeper = memoryLine ? "its MEMORY directive keeps " : "the default keeps ";
        std::string figures = "the file needs " + std::to_string(result.bytesNeeded) + " bytes of resident memory";
        if (result.bytesKept >= result.bytesNeeded) {
            report(line, LintSeverity::Note, figures + "; " + keeper + std::to_string(result.bytesKept));
            return;
        }
        unsigned long neededParagraphs = (result.bytesNeeded + 15) / 16;
        if (neededParagraphs > MaxMemoryParagraphs)
            report(line, LintSeverity::Error, figures + ", more than the 65520 that '.REMARK MEMORY' can keep:" +
                   " use fewer frames or shorter names");
        else
            report(line, LintSeverity::Error, figures + " but " + keeper + "only " +
                   std::to_string(result.bytesKept) + ": put '.REMARK MEMORY " +
                   std::to_string(neededParagraphs * 16) + "' into the file");
    }
};

}  // namespace

LintResult lintHelpFile(const std::string& path) {
    LintResult result;
    Linter lint(result);
    ToolMachine machine;
    bool indexed = false;
    bool finished = machine.run([&] {
        Program& p = program();
        // As the start-up does: a probe open, closed at once, then the open for good.
        HyperFile* probe = hyperOpen(path.c_str(), "r");
        if (probe == nullptr) return;
        (void)hyperClose(probe);
        p.source.sourceFile = hyperOpen(path.c_str(), "r");
        if (p.source.sourceFile == nullptr) return;
        result.opened = true;
        lint.readPieces(p.source.sourceFile);
        if (lint.frameLines.size() > (size_t)MaxFrames) {
            lint.report(lint.pieces[lint.frameLines[MaxFrames]].line, LintSeverity::Error,
                        "frame 1025: the file will not load, since it may hold 1024 frames at most");
            return;
        }
        buildFrameIndex();
        indexed = true;
        lint.checkNames();
        lint.checkFrames();
        lint.checkMemory();
        (void)hyperClose(p.source.sourceFile);
    });
    if (result.opened && !finished && !indexed)
        lint.report(1, LintSeverity::Error, "the frame names do not fit in memory: the file will not load");
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return result;
}

std::string formatFindings(const std::string& fileName, const LintResult& result) {
    if (!result.opened) return fileName + ": error: cannot open it as a help file\n";
    std::string out;
    for (const LintFinding& f : result.findings) {
        const char* severity = f.severity == LintSeverity::Error     ? "error"
                               : f.severity == LintSeverity::Warning ? "warning"
                                                                     : "note";
        out += fileName + ":" + std::to_string(f.line) + ": " + severity + ": " + f.message + "\n";
    }
    return out;
}

int lintExitStatus(const LintResult& result) {
    if (!result.opened) return 1;
    for (const LintFinding& f : result.findings)
        if (f.severity != LintSeverity::Note) return 1;
    return 0;
}
