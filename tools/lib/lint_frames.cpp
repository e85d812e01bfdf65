// Help-file lint, frame by frame: names, the display of each page, the links and the frames no link reaches.
#include <string.h>
#include <set>
#include "program.h"
#include "source/shelf.h"
#include "tools/lib/lint_impl.h"
#include "viewer/markup.h"

namespace lintcheck {

namespace {

// One "~F" name "~E" of a line, as the markup rule of the display takes it.
struct Markup {
    std::string text;  // the link text
    int16_t frame;     // the frame it names, -1 none
    bool closed;       // a "~E" followed on the line
};

// The display's markup rule on one line: the line as shown (markers removed) and its links.
std::string applyMarkup(const std::string& raw, int16_t fromFrame, std::vector<Markup>& found) {
    char line[LineBufferSize];
    size_t n = std::min(raw.size(), sizeof line - 1);
    memcpy(line, raw.data(), n);
    line[n] = 0;
    scanMarkup(line, fromFrame, [&](int16_t open, int16_t close, int16_t frame) {
        found.push_back(close < 0 ? Markup{line + open, -1, false}
                                  : Markup{std::string(line + open, close - open), frame, true});
        return true;
    });
    return line;
}

// Equal with the letters a to z taken as A to Z, as the pop-up compares names.
bool equalFolded(const char* a, const char* b) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; };
    while (*a != 0 && up(*a) == up(*b)) ++a, ++b;
    return *a == *b;
}

void collectAutoLink(void* context, int16_t, int16_t frame) {
    static_cast<std::vector<int>*>(context)->push_back(frame);
}

}  // namespace

// Where frame i stands, for a finding of the book being read: " (line N)", with the
// book's name when it stands in another.
std::string Linter::where(int16_t i) const {
    std::string at = " (line " + std::to_string(frameLine(i));
    int16_t other = frameBooks[i];
    if (other != book) at += " of " + (other == 0 ? std::string("the file started") : result.books[other - 1].asNamed);
    return at + ")";
}

// The first frame of the name in frame i's book, as the display and the links take it.
int16_t Linter::firstInBook(int16_t i, bool folded) const {
    const SourceState& s = program().source;
    int16_t first = s.shelf == nullptr ? 0 : s.shelf->first[frameBooks[i]];
    for (int16_t k = first; k < i; ++k)
        if (frameBooks[k] == frameBooks[i] &&
            (folded ? equalFolded(frameName(k), frameName(i)) : strcmp(frameName(k), frameName(i)) == 0))
            return k;
    return i;
}

// Frame i's name against the frames before it in its book: links and the word under the
// cursor reach the first of a name.
void Linter::checkName(int16_t i) {
    phase = NamePhase;
    std::string name = frameName(i);
    int line = frameLine(i);
    if (name.empty()) {
        report(line, LintSeverity::Error,
               "frame " + std::to_string(i + 1) + " has an empty name: only an empty link '~F~E' reaches it");
    } else if (name.front() == ' ' || name.back() == ' ') {
        report(line, LintSeverity::Warning,
               "frame name " + quoted(name) + " begins or ends with a blank, which is part of the name");
    }
    // Within its book: on a shelf every book has its own Contents, and its links mean it.
    int16_t first = firstInBook(i, false);
    int16_t firstNoCase = firstInBook(i, true);
    if (first != i) {
        report(line, LintSeverity::Error,
               "frame " + quoted(name) + " has the same name as frame " + std::to_string(first + 1) + where(first) +
                   ": links and the word under the cursor reach only the first; PgUp and PgDn alone reach this one");
    } else if (firstNoCase != i) {
        report(line, LintSeverity::Warning,
               "frame names " + quoted(name) + " and " + quoted(frameName(firstNoCase)) + where(firstNoCase) +
                   " differ only in letter case: links and the word under the cursor reach only the first");
    }
}

// One piece for the frames being read, the directives that ended one, and a new frame.
void Linter::checkFramePiece(const Piece& piece) {
    SourceState& s = program().source;
    phase = FramePhase;
    for (LostLines& l : losing)
        if (!piece.frame && piece.text[0] != '.' &&
            withoutLineEnd(piece.text).find_first_not_of(' ') != std::string::npos)
            ++l.count;
    if (piece.frame) {
        for (const LostLines& l : losing) reportLost(l);
        losing.clear();
    }
    for (size_t k = 0; k < open.size();) {
        if (framePiece(open[k], piece)) {
            ++k;
            continue;
        }
        finishFrame(open[k], &piece);
        open.erase(open.begin() + (ptrdiff_t)k);
    }
    if (!piece.frame) return;
    int16_t i = (int16_t)(frameLineNumbers.size() - 1);
    if (i >= s.frameCount) return;
    checkName(i);
    phase = FramePhase;
    FrameCheck c;
    c.index = i;
    c.shownAtAll = firstInBook(i, false) == i;
    open.push_back(c);
}

// The frame's header from its first line, then its text lines: false when the piece, a
// line that begins with '.', ends the text.
bool Linter::framePiece(FrameCheck& c, const Piece& piece) {
    std::string name = frameName(c.index);
    if (!c.headSeen) {
        c.headSeen = true;
        c.titled = standsAt(piece.text.c_str(), ".TITLE");
        if (!c.titled && piece.text[0] == '.')
            report(piece.line, LintSeverity::Warning,
                   "frame " + quoted(name) + " has no text of its own: the pop-up shows this line " +
                       quoted(piece.text) + " and what follows as its text");
        c.pen.draw(" " + std::to_string(c.index + 1) + ": " + name);
        if (c.titled) {
            std::string title = piece.text.substr(6);
            size_t width = withoutLineEnd(title).size();
            if (TitleColumn + width - 1 >= 80)
                report(piece.line, LintSeverity::Warning,
                       "title is " + std::to_string(width) + " characters from column " + std::to_string(TitleColumn) +
                           ": it wraps and pushes the text down a row");
            c.pen = Pen{TitleColumn, 1};
            c.pen.draw(title);
            c.pen.draw("\r");
        } else {
            c.pen.draw("\n");
        }
        c.pen.draw("\r\n");
        c.pageTop = c.pen;
        if (c.titled) return true;  // the title line is none of the text
    } else if (piece.text[0] == '.') {
        return false;
    }
    textLine(c, piece);
    return true;
}

// A frame longer than a screen is shown 22 text lines a page (Space for the next), each
// page from row 3; only lines that wide lines push past row 24 of their page never show,
// and none past the MaxFrameLines the pop-up counts.
void Linter::textLine(FrameCheck& c, const Piece& piece) {
    SourceState& s = program().source;
    size_t k = c.textLines++;
    if (k >= (size_t)MaxFrameLines) {
        if (k == (size_t)MaxFrameLines) c.firstUnshownLine = piece.line;
        return;
    }
    std::vector<Markup> markup;
    std::string display = s.autoLinks ? piece.text : applyMarkup(piece.text, c.index, markup);
    size_t onPage = k % PageLines;
    if (onPage == 0) {
        finishPage(c);
        c.pen = c.pageTop;
        c.shown = 0;
    }
    bool visible = !c.pen.full;
    if (visible) {
        c.pen.draw(display);
        c.pen.draw("\r");
        ++c.shown;
    } else if (c.hiddenFinding == SIZE_MAX) {
        c.hiddenFinding = report(piece.line, LintSeverity::Warning, "");
        c.hiddenAfter = 0;
    } else {
        ++c.hiddenAfter;
    }
    size_t width = withoutLineEnd(display).size();
    if (previousLineEnd && width > 79) {
        // Its width with the pieces after it is known when its last piece has come.
        size_t finding = report(piece.line, LintSeverity::Warning, "");
        wide.push_back(WideLine{finding, width - withoutLineEnd(piece.text).size()});
    }
    if (s.autoLinks) {
        if (piece.text.find("~F") != std::string::npos)
            report(piece.line, LintSeverity::Warning, "with AUTO on, the markup '~F' ... '~E' is shown as it is");
        if (visible && c.shownAtAll) findAutoLinks(piece.text.c_str(), c.index, collectAutoLink, &c.links);
        return;
    }
    for (const Markup& m : markup) {
        if (!m.closed) {
            report(piece.line, LintSeverity::Error,
                   "'~F' without '~E' on its line: the rest of the line is plain text");
        } else if (m.frame < 0) {
            report(piece.line, LintSeverity::Error,
                   "link " + quoted(m.text) + " names no frame: it shows as plain text");
        } else if (visible && c.shownAtAll && linkedFrame(s, m.frame) != c.index) {
            c.links.push_back(linkedFrame(s, m.frame));
        }
    }
}

// The page's lines that never appear, now that it is known how many there are.
void Linter::finishPage(FrameCheck& c) {
    if (c.hiddenFinding == SIZE_MAX) return;
    result.findings[c.hiddenFinding].message =
        "frame " + quoted(frameName(c.index)) + " shows " + std::to_string(c.shown) +
        " of the 22 text lines of a page: this line and the " + std::to_string(c.hiddenAfter) +
        " after it on the page never appear (a line wider than 79 characters takes more rows)";
    c.hiddenFinding = SIZE_MAX;
}

// The frame's text has ended at stop (a line that begins with '.'), or at the file's end.
void Linter::finishFrame(FrameCheck& c, const Piece* stop) {
    SourceState& s = program().source;
    std::string name = frameName(c.index);
    finishPage(c);
    if (!c.headSeen)
        report(frameLine(c.index), LintSeverity::Warning, "frame " + quoted(name) + " has no text: the file ends here");
    if (c.textLines > (size_t)MaxFrameLines)
        report(c.firstUnshownLine, LintSeverity::Warning,
               "frame " + quoted(name) + " has " + std::to_string(c.textLines) + " text lines: the pop-up shows " +
                   "and searches only the first " + std::to_string(MaxFrameLines) + ", so this line and the " +
                   std::to_string(c.textLines - MaxFrameLines - 1) + " after it never appear");
    // A directive inside the frame ends its text; what follows it until the next frame is lost.
    if (stop != nullptr && !stop->frame) {
        if (standsAt(stop->text.c_str(), ".TITLE"))
            report(stop->line, LintSeverity::Warning,
                   "'.TITLE' is not the first line of frame " + quoted(name) +
                       ": it is no title and ends the frame's text here");
        losing.push_back(LostLines{stop->line, c.index, 0});
    }
    for (int k : c.links) reached[k] = true;
    if (s.autoLinks && !c.links.empty()) {
        std::string names;
        std::set<int> seen;
        for (int k : c.links)
            if (seen.insert(k).second) names += (names.empty() ? "" : ", ") + quoted(frameName((int16_t)k));
        report(frameLine(c.index), LintSeverity::Note, "automatic links in frame " + quoted(name) + ": " + names);
    }
}

void Linter::reportLost(const LostLines& l) {
    if (l.count > 0)
        report(l.stopLine, LintSeverity::Warning,
               std::to_string(l.count) +
                   " lines of text after this line never appear: a line that begins with '.' ends frame " +
                   quoted(frameName(l.frame)));
}

// Frame 0 is always reached by Home; a copy that can never be shown is reported already.
void Linter::checkReached() {
    SourceState& s = program().source;
    phase = ReachPhase;
    if (s.autoLinks) return;
    for (int16_t i = 1; i < s.frameCount; ++i)
        if (!reached[i] && firstInBook(i, false) == i)
            reportIn(frameBooks[i], frameLine(i), LintSeverity::Note,
                     "no link points to frame " + quoted(frameName(i)) +
                         ": only PgUp, PgDn and the word under the cursor reach it");
}

}  // namespace lintcheck
