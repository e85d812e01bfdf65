// tavik-md's text forms: what the DOS screen shows of a text (code page 437, tab stops, widths, titles), the words a paragraph breaks at, a heading's anchor.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

namespace mdtext {

// What the screen shows of a text: the link marks "~F" and "~E" take no column.
int screenWidth(const std::string& s);

// The text with its ASCII letters in lower case.
std::string lower(std::string s);

// The anchor a Markdown renderer gives a heading: lower case, blanks to '-', other punctuation gone.
std::string slug(const std::string& heading);

// A link's target with its %XX escapes decoded.
std::string percentDecoded(const std::string& s);

// UTF-8 to the PC's code page 437, the characters the DOS screen has; typographic characters
// to their plain forms. Each character the screen lacks shows as '?' and goes to missing by its
// code point, each byte that is no UTF-8 too: a lead byte takes only the continuation bytes
// that follow it, so the ASCII after a cut sequence stays itself. Control characters other
// than the tab are missing too: the screen would move the cursor or show nothing.
void toCodePage437(const std::string& utf8, std::string& out, std::vector<std::string>& missing);

// Spreads tabs to the next multiple of 8 columns: the pop-up would show a glyph.
std::string expandTabs(const std::string& s);

// A text line that begins with a dot would be taken as a directive: a blank keeps it text.
std::string safeLine(const std::string& s);

// The words (a "\n" among them a hard break) as lines of at most FrameTextColumns screen
// columns: the first line begins with first, the others with rest.
std::vector<std::string> wrap(const std::vector<std::string>& words, const std::string& first, const std::string& rest);

// A title cut to the header's columns at a word's end, the name before " - " kept whole where
// it fits; a single word longer than the columns is cut at their end.
std::string headerTitle(const std::string& title);

// The pieces of running text between which a line may break. A link is one piece: its marks
// must stand on one line.
struct Inline {
    std::vector<std::string> words;  // "\n" is a hard line break
    std::string pending;             // the word being built
    void text(const std::string& s) {
        for (char c : s) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                flush();
            } else {
                pending += c;
            }
        }
    }
    void glued(const std::string& s) { pending += s; }  // no break inside
    void flush() {
        if (!pending.empty()) words.push_back(pending), pending.clear();
    }
    void hardBreak() {
        flush();
        words.push_back("\n");
    }
};

// The columns of the header a title has, from column 41.
constexpr size_t TitleChars = 39;

}  // namespace mdtext
