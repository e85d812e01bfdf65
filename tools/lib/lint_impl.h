// Inside the help-file lint: the pieces of a file as the program reads them and the checks' shared state.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "program.h"
#include "source/frameindex.h"
#include "startup/loader.h"
#include "tools/lib/lint.h"
#include "viewer/viewer.h"

struct HyperFile;

namespace lintcheck {

// One piece of the file as hyperReadLine gives it: a whole line, or 255 characters of a
// longer one, with the number of the file line it comes from, as the index pass took it.
struct Piece {
    std::string text;  // up to a NUL inside it: what the program sees of it
    int line;
    bool lineEnd;          // the read ended with the line's LF (past a NUL, too)
    uint16_t nulAt;        // offset of a NUL that cuts it, or 0xFFFF
    bool frame;            // a .FRAME line
    bool remark;           // a .REMARK line
    RemarkParse parsed;    // what a .REMARK line sets
    IncludeParse include;  // and an INCLUDE line names
};

inline std::string withoutLineEnd(const std::string& s) {
    return !s.empty() && s.back() == '\n' ? s.substr(0, s.size() - 1) : s;
}

inline std::string quoted(const std::string& s) { return "'" + withoutLineEnd(s) + "'"; }

// The display's cursor over a frame (cursorAfterText): nothing is drawn on the status row, as
// the frame display stops short of it.
struct Pen {
    int16_t column = 1;
    int16_t row = 1;
    bool full = false;

    // True when all of text fitted above the status row.
    bool draw(const std::string& text) {
        bool all = cursorAfterText(column, row, text.data(), (uint16_t)text.size()) == text.size();
        full = row >= StatusRow;
        return all;
    }
};

// The order of the checks' findings on one line: the line's own bytes first, then the names,
// the frame's display, the frames no link reaches, the memory figures.
enum Phase : uint8_t { LinePhase, NamePhase, FramePhase, ReachPhase, MemoryPhase };

// A frame whose text is being read, one piece at a time, as the display draws it. Two are open
// at once when a frame's first line is a directive: its text goes on over the next frame's.
struct FrameCheck {
    int16_t index;
    bool shownAtAll;  // the first frame of its name: the only one a link or a word opens
    bool headSeen = false;
    bool titled = false;
    Pen pen, pageTop;
    size_t textLines = 0;             // text lines read so far (the title not counted)
    int shown = 0;                    // lines of the current page drawn
    size_t hiddenFinding = SIZE_MAX;  // the finding that the page's last lines never appear
    size_t hiddenAfter = 0;           // lines after that one on its page
    int firstUnshownLine = 0;         // the line of the text line past MaxFrameLines
    std::vector<int> links;           // frames its visible links lead to
};

// A directive that ended a frame's text: the text lines after it, until the next frame, never show.
struct LostLines {
    int stopLine;
    int16_t frame;
    size_t count;
};

// A line wider than the screen whose width is known only when its last piece has come.
struct WideLine {
    size_t finding;
    size_t total;
};

// An ALIAS line: its word and its frame's name as the pass takes them.
struct AliasLine {
    int line;
    std::string word, name;
    int16_t book;  // the book whose line it is
};

struct Linter {
    std::vector<int> frameLineNumbers;  // the line of each .FRAME line, in file order
    std::vector<int16_t> frameBooks;    // and the book it is in
    int memoryLine = 0;                 // the MEMORY directive that took effect, 0 none
    int nextLine = 1;                   // the file line the next piece comes from
    bool previousLineEnd = true;        // the piece before ended its line
    int tabLine = 0;                    // the last line reported for a tab
    int16_t book = 0;                   // the book being read (0 the file linted)
    // The INCLUDE line that first named each book (0 none), and a 17th file's once reported.
    std::vector<int> includeLines;
    LoadResult loaded = LoadResult::Loaded;
    bool tooManyBooksSaid = false;
    LintResult& result;
    std::vector<uint8_t> phases;  // of each finding in result.findings
    uint8_t phase = LinePhase;
    // The frame checks, run while the pieces come when the file loaded; nothing of the file
    // is kept but these.
    bool checkingFrames = false;
    std::vector<FrameCheck> open;
    std::vector<LostLines> losing;
    std::vector<WideLine> wide;
    std::vector<bool> reached;
    std::vector<AliasLine> aliasLines;  // checked once the frames' lines are known

    explicit Linter(LintResult& r) : result(r) {}

    std::string path;  // the file linted, as the program opens it

    size_t report(int line, LintSeverity severity, const std::string& message) {
        return reportIn(book, line, severity, message);
    }
    size_t reportIn(int16_t where, int line, LintSeverity severity, const std::string& message) {
        result.findings.push_back(LintFinding{line, severity, message, where});
        phases.push_back(phase);
        return result.findings.size() - 1;
    }
    const char* frameName(int16_t i) const { return program().source.frames[i].name; }
    int frameLine(int16_t i) const { return frameLineNumbers[i]; }

    // Reading and ordering (lint.cpp).
    void sortFindings();
    void readShelf(int16_t end);
    static std::string hostPathOf(const char* full);
    void readPieces(HyperFile* file);
    static void onLine(Linter& lint, const char* text, uint16_t length);
    void take(const Piece& piece);
    void finishWideLines();
    void endOfFile();

    // The line's own bytes and the directives (lint_directives.cpp).
    void checkLine(const Piece& piece);
    void checkInclude(const Piece& piece);
    void checkEndMark(const std::string& path);
    void checkHotkey(const Piece& piece);
    void checkMemoryDirective(const Piece& piece);
    void checkAliases();
    std::string bookNameOf(int16_t k) const;

    // Frames, their display and their links (lint_frames.cpp).
    std::string where(int16_t i) const;
    int16_t firstInBook(int16_t i, bool folded) const;
    void checkName(int16_t i);
    void checkFramePiece(const Piece& piece);
    bool framePiece(FrameCheck& c, const Piece& piece);
    void textLine(FrameCheck& c, const Piece& piece);
    void finishPage(FrameCheck& c);
    void finishFrame(FrameCheck& c, const Piece* stop);
    void reportLost(const LostLines& l);
    void checkReached();

    // The resident memory the file needs (lint_memory.cpp).
    std::string placesText(unsigned long kept) const;
    void checkMemory();
};

}  // namespace lintcheck
