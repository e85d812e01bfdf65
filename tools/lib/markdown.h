// Help files from Markdown: a CommonMark document turned into frames the pop-up shows as written.
#pragma once
#include <string>
#include <vector>

// The columns of a frame's text on the pop-up screen.
constexpr int FrameTextColumns = 79;
// The generated frames: the first one, with every frame in document order, and the A to Z list.
constexpr const char ContentsFrameName[] = "Contents";
constexpr const char IndexFrameName[] = "Index";

struct MarkdownFinding {
    int line;  // line of the Markdown document, from 1
    std::string message;
};

struct HelpFromMarkdown {
    std::string text;                       // the help file, CR LF line ends
    std::vector<int> sourceLines;           // for each line of text, the Markdown line it comes from
    std::vector<MarkdownFinding> findings;  // what the conversion could not write as the author meant
    // A document that is not converted at all: why, and the line; text is then empty.
    std::string refusal;
    int refusedLine = 0;
};

// Converts a Markdown document (UTF-8) into a help file. Headings of level 1 and 2 begin frames:
// "NAME - words" names the frame NAME, and the whole heading (cut to the header's 39 columns) is
// its title; a frame longer than a screen stays one, which the pop-up pages. Links to headings
// become links to their frames. A leading HTML comment gives ".REMARK" lines (and ".TITLE" for
// the Contents frame).
HelpFromMarkdown helpFromMarkdown(const std::string& markdown);
