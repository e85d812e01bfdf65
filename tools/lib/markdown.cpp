// Markdown to help file: cmark parses the document, this walks its tree into frames of text lines.
#include "tools/lib/markdown.h"
#include <cmark.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <algorithm>
#include <map>
#include "source/frameindex.h"
#include "tools/lib/mdtext.h"
#include "tools/lib/picture.h"

namespace {

using namespace mdtext;

// One line of a frame's text, with the Markdown line it comes from.
struct Line {
    std::string text;
    int source;
};

struct Frame {
    std::string name;
    std::string title;
    std::string summary;  // the heading after " - ", shown beside the name in the lists
    int source = 0;
    std::vector<Line> lines;
    std::string heading;  // the heading as written (a name may be cut), for the links to it
};

// The deepest nesting of quotes, lists, links and emphasis followed: the walk below recurses
// once a level, and no screen shows text indented further.
constexpr int MaxNesting = 100;
// The longest line TAVIK.COM reads as one (with its LF in a line buffer of 255 characters):
// the rest of a longer one comes as another line, which ends the frame if it begins with '.'.
constexpr size_t MaxLineChars = 254;
// The longest frame name: ".FRAME " and the name in one line.
constexpr size_t MaxNameChars = MaxLineChars - 7;
// Where a line too long for the program is broken: the screen's width.
constexpr size_t BrokenLineChars = FrameTextColumns;

class Converter {
public:
    explicit Converter(const std::string& markdown) {
        // DOS's end-of-file mark would end the help file for TAVIK.COM: it is left out, and
        // reported unless it ends the document as DOS editors write it.
        size_t end = markdown.size();
        while (end > 0 && markdown[end - 1] == '\x1A') --end;
        text_.reserve(markdown.size());
        int line = 1;
        int reported = 0;
        for (size_t i = 0; i < markdown.size(); ++i) {
            char c = markdown[i];
            if (c == '\n' || (c == '\r' && (i + 1 == markdown.size() || markdown[i + 1] != '\n'))) ++line;
            if (c != '\x1A') {
                text_ += c;
            } else if (i < end && reported != line) {
                reported = line;
                ctrlZLines_.push_back(line);
            }
        }
        // Lines end as CommonMark ends them: LF, CR LF or a CR alone.
        size_t at = 0;
        while (at <= text_.size()) {
            size_t stop = text_.find_first_of("\r\n", at);
            if (stop == std::string::npos) stop = text_.size();
            sourceLines_.push_back(text_.substr(at, stop - at));
            at = stop + (stop + 1 < text_.size() && text_[stop] == '\r' && text_[stop + 1] == '\n' ? 2 : 1);
        }
    }

    HelpFromMarkdown run() {
        for (int l : ctrlZLines_)
            finding(l,
                    "a 0x1A byte (the DOS end-of-file mark) is left out: TAVIK.COM would stop reading the help "
                    "file there");
        cmark_node* doc = cmark_parse_document(text_.data(), text_.size(), CMARK_OPT_DEFAULT);
        if (tooDeep(doc)) {
            cmark_node_free(doc);
            return result_;
        }
        collectHeadings(doc);
        indexHeadings();
        cmark_node* node = cmark_node_first_child(doc);
        if (node != nullptr && cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK &&
            std::string(cmark_node_get_literal(node)).rfind("<!--", 0) == 0) {
            readDirectives(node);
            node = cmark_node_next(node);
        }
        frames_.push_back(Frame{ContentsFrameName, contentsTitle_, "", 1, {}});
        Frame index{IndexFrameName, IndexFrameName, "", 1, {}};
        // A section named like a frame made here (Contents, Index) is that frame: its text
        // takes the place of the list, and no second frame of the name is made.
        bool ownContents = false, ownIndex = false;
        enum { IntoLast, IntoContents, IntoIndex } into = IntoContents;  // where the blocks go
        size_t heading = 0;
        for (; node != nullptr; node = cmark_node_next(node)) {
            if (isFrameHeading(node)) {
                const Frame& h = headings_[heading++];
                blankDue_ = false;
                into = IntoLast;
                if (!ownContents && h.name == ContentsFrameName) {
                    ownContents = true;
                    into = IntoContents;
                    if (!contentsTitled_) frames_[0].title = h.title;
                    blankDue_ = !frames_[0].lines.empty();  // after the text before the first heading
                } else if (!ownIndex && h.name == IndexFrameName) {
                    ownIndex = true;
                    into = IntoIndex;
                    index.title = h.title;
                    index.source = h.source;
                } else {
                    frames_.push_back(h);
                }
                continue;
            }
            block(node, into == IntoIndex ? index : into == IntoContents ? frames_.front() : frames_.back(), "", "");
        }
        cmark_node_free(doc);
        if (headings_.empty())
            finding(1, "the document has no heading of level 1 or 2: the help file has no frame but Contents");
        size_t documentFrames = frames_.size();
        frames_.push_back(index);
        if (!ownContents) listFrames(frames_.front(), documentFrames, false);
        if (!ownIndex) listFrames(frames_.back(), documentFrames, true);
        reportMissing();
        return write();
    }

private:
    // True, with the refusal set, when the tree nests deeper than the walk follows. cmark's
    // iterator walks the tree without recursion.
    bool tooDeep(cmark_node* doc) {
        cmark_iter* it = cmark_iter_new(doc);
        int depth = 0;
        bool deep = false;
        for (cmark_event_type e; !deep && (e = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            cmark_node* n = cmark_iter_get_node(it);
            if (e == CMARK_EVENT_EXIT) {
                --depth;
                continue;
            }
            switch (cmark_node_get_type(n)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
            case CMARK_NODE_THEMATIC_BREAK: break;  // leaves: no exit follows
            default:
                if (++depth > MaxNesting) {
                    deep = true;
                    result_.refusedLine = cmark_node_get_start_line(n);
                    result_.refusal = "quotes, lists, links or emphasis nested more than " +
                                      std::to_string(MaxNesting) + " deep: nothing is written";
                }
            }
        }
        cmark_iter_free(it);
        return deep;
    }

    static bool isFrameHeading(cmark_node* n) {
        return cmark_node_get_type(n) == CMARK_NODE_HEADING && cmark_node_get_heading_level(n) <= 2;
    }

    void finding(int line, const std::string& message) { result_.findings.push_back(MarkdownFinding{line, message}); }

    // The text as the screen shows it; what it cannot show is reported by the line that holds
    // it, from line to the end of the block being read (spanEnd_).
    std::string screenText(const std::string& utf8, int line) {
        std::string out;
        std::vector<std::string> missing;
        toCodePage437(utf8, out, missing);
        for (const std::string& m : missing) {
            int at = line;
            size_t quote = m.find('\'');
            if (quote != std::string::npos) {
                std::string written = m.substr(quote + 1, m.size() - quote - 2);
                for (int l = line; l <= std::max(line, spanEnd_) && l <= (int)sourceLines_.size(); ++l)
                    if (sourceLines_[l - 1].find(written) != std::string::npos) {
                        at = l;
                        break;
                    }
            }
            std::vector<std::string>& on = missing_[at];
            if (std::find(on.begin(), on.end(), m) == on.end()) on.push_back(m);
        }
        return out;
    }

    void reportMissing() {
        for (const auto& [line, what] : missing_) {
            std::string list;
            for (const std::string& m : what) list += (list.empty() ? "" : ", ") + m;
            finding(line, std::string(what.size() == 1 ? "a character" : "characters") +
                              " the DOS screen (code page 437) does not have, shown as '?': " + list);
        }
    }

    // The heading's text without markup, as the frame's title.
    std::string plainText(cmark_node* n) {
        // Emphasis and links have no text of their own, so the default case goes down into their
        // children. Inline HTML has none and disappears.
        std::string out;
        for (cmark_node* c = cmark_node_first_child(n); c != nullptr; c = cmark_node_next(c)) {
            switch (cmark_node_get_type(c)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE: out += cmark_node_get_literal(c); break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK: out += ' '; break;
            default: out += plainText(c);
            }
        }
        return out;
    }

    void collectHeadings(cmark_node* doc) {
        for (cmark_node* n = cmark_node_first_child(doc); n != nullptr; n = cmark_node_next(n)) {
            if (!isFrameHeading(n)) continue;
            int line = cmark_node_get_start_line(n);
            std::string heading = screenText(plainText(n), line);
            Frame f;
            f.title = f.heading = heading;
            size_t dash = heading.find(" - ");
            f.name = dash == std::string::npos ? heading : heading.substr(0, dash);
            f.summary = dash == std::string::npos ? "" : heading.substr(dash + 3);
            f.source = line;
            if (f.name.size() > MaxNameChars) {
                finding(line, "name too long: the heading gives a frame name of " + std::to_string(f.name.size()) +
                                  " characters, and TAVIK.COM reads a .FRAME line of at most " +
                                  std::to_string(MaxLineChars) + ": it is cut to " + std::to_string(MaxNameChars));
                f.name.resize(MaxNameChars);
            }
            if (lower(f.name) == lower(ContentsFrameName)) f.name = ContentsFrameName;
            if (lower(f.name) == lower(IndexFrameName)) f.name = IndexFrameName;
            if (f.name.empty()) finding(line, "the heading gives the frame an empty name");
            headings_.push_back(f);
        }
    }

    // The directives in the document's leading comment.
    void readDirectives(cmark_node* comment) {
        int first = cmark_node_get_start_line(comment);
        int last = cmark_node_get_end_line(comment);
        for (int l = first; l <= last && l <= (int)sourceLines_.size(); ++l) {
            const std::string& text = sourceLines_[l - 1];
            if (text.rfind(".REMARK", 0) == 0) {
                std::string remark = screenText(text, l);
                if (remark.size() > MaxLineChars) {
                    finding(l, "a .REMARK line of " + std::to_string(remark.size()) + " characters is cut to " +
                                   std::to_string(MaxLineChars) + ": TAVIK.COM reads the rest as a line of its own");
                    remark.resize(MaxLineChars);
                }
                remarks_.push_back(Line{remark, l});
                // Read as the index pass reads it.
                RemarkParse parsed = parseRemark(remark.c_str(), (uint16_t)remark.size());
                if (parsed.keyword == RemarkKeyword::Auto) autoLinks_ = true;
                if (parsed.keyword == RemarkKeyword::Include &&
                    parseInclude(remark.c_str(), (uint16_t)remark.size()).fileLength != 0)
                    shelf_ = true;
            } else if (text.rfind(".TITLE ", 0) == 0) {
                contentsTitle_ = screenText(text.substr(7), l);
                contentsTitled_ = true;
            }
        }
    }

    // The first heading by each of the keys a link may give: looked up, not searched for.
    void indexHeadings() {
        for (size_t i = 0; i < headings_.size(); ++i) {
            const Frame& f = headings_[i];
            size_t dash = f.heading.find(" - ");
            std::string fullName = dash == std::string::npos ? f.heading : f.heading.substr(0, dash);
            for (const std::string* key : {&f.heading, (const std::string*)&fullName, &f.title, &f.name}) {
                bySlug_.emplace(slug(*key), i);
                byText_.emplace(lower(*key), i);
            }
        }
    }

    // The frame a link destination names: "#anchor" of a heading, or the heading or its name;
    // the first heading that answers to it.
    const Frame* linkTarget(const std::string& url) const {
        std::string want = percentDecoded(url);
        bool anchor = !want.empty() && want[0] == '#';
        if (anchor) want = want.substr(1);
        for (const Frame& f : generated_)
            if (lower(want) == lower(f.name)) return &f;
        size_t best = headings_.size();
        auto take = [&](const std::map<std::string, size_t>& keys, const std::string& key) {
            auto found = keys.find(key);
            if (found != keys.end()) best = std::min(best, found->second);
        };
        if (anchor) take(bySlug_, want);
        take(byText_, lower(want));
        return best < headings_.size() ? &headings_[best] : nullptr;
    }

    void inlines(cmark_node* n, Inline& out, int line) {
        for (cmark_node* c = cmark_node_first_child(n); c != nullptr; c = cmark_node_next(c)) {
            switch (cmark_node_get_type(c)) {
            case CMARK_NODE_TEXT: out.text(screenText(cmark_node_get_literal(c), line)); break;
            // Inline code is split into words like other text, so it may be wrapped and a run of
            // blanks in it becomes one.
            case CMARK_NODE_CODE: out.text(screenText(cmark_node_get_literal(c), line)); break;
            case CMARK_NODE_SOFTBREAK: out.flush(); break;
            case CMARK_NODE_LINEBREAK: out.hardBreak(); break;
            case CMARK_NODE_HTML_INLINE: break;
            case CMARK_NODE_LINK: link(c, out, line); break;
            case CMARK_NODE_IMAGE: {
                // The alternative text is collected apart and then fed in word by word, so it can
                // wrap. "a cat" gives the pieces "[picture:", "a" and "cat]"; an empty text gives
                // "[picture:]".
                Inline alt;
                inlines(c, alt, line);
                alt.flush();
                out.text("[picture:");
                for (const std::string& w : alt.words) out.text(" " + w);
                out.glued("]");
                break;
            }
            default: inlines(c, out, line);  // emphasis and strong: the screen has no italics
            }
        }
    }

    void link(cmark_node* c, Inline& out, int line) {
        std::string text = screenText(plainText(c), line);
        std::string url = cmark_node_get_url(c);
        const Frame* target = linkTarget(url);
        bool local = url.empty() || url[0] == '#' || url.find(':') == std::string::npos;
        if (target == nullptr && shelf_ && local && (url.empty() || url[0] != '#')) {
            // On a shelf a link may name a frame of a book, or a book by its name: it is written
            // as its text names it, and the check of the written file reads the books.
            out.flush();
            out.glued(autoLinks_ ? text : "~F" + text + "~E");
            return;
        }
        if (target == nullptr) {
            if (local)
                finding(line, "link '" + text + "' to '" + url + "' names no heading: it is shown as plain text");
            inlines(c, out, line);
            if (!local && url != text && "mailto:" + text != url) out.text(" <" + url + ">");
            return;
        }
        std::string shown = target->name;
        if (lower(text) == lower(target->name))
            shown = text;
        else
            finding(line, "link text '" + text + "' differs from the frame name '" + target->name +
                              "': the pop-up shows a link as its frame's name, so it reads '" + target->name + "'");
        // A link is one piece: its blanks must not break the line. It joins the text it touches
        // ("([EMS](#ems))" stays "(EMS)"), as the Markdown has it.
        out.glued(autoLinks_ ? shown : "~F" + shown + "~E");
    }

    void addLine(Frame& f, const std::string& text, int source) {
        if (blankDue_ && !f.lines.empty()) f.lines.push_back(Line{"", source});
        blankDue_ = false;
        std::string line = safeLine(text);
        if (line.size() <= MaxLineChars) {
            f.lines.push_back(Line{line, source});
            return;
        }
        // TAVIK.COM would read it in pieces of 255 characters, and a piece that begins with '.'
        // would end the frame: it is broken at the screen's width, never before a '.' nor
        // inside a link's marks where that can be helped.
        finding(source, "a line of " + std::to_string(line.size()) + " characters is broken into lines of " +
                            std::to_string(BrokenLineChars) + ": TAVIK.COM reads at most " +
                            std::to_string(MaxLineChars) + " characters as one line");
        for (size_t at = 0; at < line.size();) {
            // A piece that must begin with '.' gets a blank before it (safeLine): one column less.
            size_t cut = std::min(line.size(), at + BrokenLineChars - (line[at] == '.' ? 1 : 0));
            size_t better = cut;
            while (better < line.size() && better > at + 1 && (line[better] == '.' || line[better - 1] == '~'))
                --better;
            if (better > at + 1) cut = better;  // else no place will do: a blank keeps the '.' text
            f.lines.push_back(Line{safeLine(line.substr(at, cut - at)), source});
            at = cut;
        }
    }

    void paragraph(cmark_node* n, Frame& f, const std::string& first, const std::string& rest) {
        int line = cmark_node_get_start_line(n);
        int end = cmark_node_get_end_line(n);
        spanEnd_ = end;
        // A table (lines that begin with '|') is kept as it is written.
        bool table = end <= (int)sourceLines_.size();
        for (int l = line; table && l <= end; ++l) {
            std::string s = sourceLines_[l - 1];
            s.erase(0, s.find_first_not_of(' '));
            table = !s.empty() && s[0] == '|';
        }
        if (table) {
            for (int l = line; l <= end; ++l) {
                std::string s = sourceLines_[l - 1];
                s.erase(0, s.find_first_not_of(' '));
                addLine(f, (l == line ? first : rest) + screenText(expandTabs(s), l), l);
            }
            return;
        }
        Inline words;
        inlines(n, words, line);
        words.flush();
        for (const std::string& l : wrap(words.words, first, rest)) addLine(f, l, line);
    }

    // first is put before the block's first line, such as a list marker, and rest before the
    // others, usually blanks of the same width. Nested lists and quotes lengthen both on the way
    // down. Each case that writes text leaves blankDue_ set for whatever follows.
    void block(cmark_node* n, Frame& f, const std::string& first, const std::string& rest) {
        int line = cmark_node_get_start_line(n);
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            paragraph(n, f, first, rest);
            blankDue_ = true;
            break;
        case CMARK_NODE_HEADING: {  // level 3 and deeper: a line of the text
            Inline words;
            inlines(n, words, line);
            words.flush();
            for (const std::string& l : wrap(words.words, first, rest)) addLine(f, l, line);
            blankDue_ = true;
            break;
        }
        case CMARK_NODE_CODE_BLOCK: {
            std::string code = cmark_node_get_literal(n);
            // The literal ends with a line end, which the split below would turn into an extra
            // empty line. Only one is removed, so blank lines the author put at the end of the
            // code stay.
            if (!code.empty() && code.back() == '\n') code.pop_back();
            size_t at = 0;
            // A fenced block's text begins on the line after its fence.
            std::string opening = line <= (int)sourceLines_.size() ? sourceLines_[line - 1] : "";
            opening.erase(0, opening.find_first_not_of(' '));
            int l = line + (opening.rfind("```", 0) == 0 || opening.rfind("~~~", 0) == 0 ? 1 : 0);
            // Runs at least once, so an empty code block still gives one line. Code is never
            // wrapped.
            for (bool firstLine = true;; firstLine = false) {
                size_t end = code.find('\n', at);
                std::string text = code.substr(at, end == std::string::npos ? std::string::npos : end - at);
                addLine(f, (firstLine ? first : rest) + screenText(expandTabs(text), l), l);
                ++l;
                if (end == std::string::npos) break;
                at = end + 1;
            }
            blankDue_ = true;
            break;
        }
        case CMARK_NODE_LIST: {
            bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
            bool tight = cmark_node_get_list_tight(n) != 0;
            int number = cmark_node_get_list_start(n);
            const char* delimiter = cmark_node_get_list_delim(n) == CMARK_PAREN_DELIM ? ")" : ".";
            bool firstItem = true;
            for (cmark_node* item = cmark_node_first_child(n); item != nullptr; item = cmark_node_next(item)) {
                std::string marker = ordered ? std::to_string(number++) + delimiter + " " : "- ";
                std::string itemFirst = (firstItem ? first : rest) + marker;
                // Later lines stand under the item's text: "- " gives two blanks, "10. " four. A
                // list that opens an item shares its line: "- - x", then "  - y" for the inner
                // list's second item.
                std::string itemRest = rest + std::string(marker.size(), ' ');
                // A tight list has no blank lines between its items, nor before a list inside one.
                if (tight && !firstItem) blankDue_ = false;
                bool firstBlock = true;
                for (cmark_node* c = cmark_node_first_child(item); c != nullptr; c = cmark_node_next(c)) {
                    // Inside a tight item, a further paragraph or code block still gets a blank
                    // line before it, while a nested list follows directly.
                    if (tight && !firstBlock) blankDue_ = cmark_node_get_type(c) != CMARK_NODE_LIST;
                    block(c, f, firstBlock ? itemFirst : itemRest, itemRest);
                    firstBlock = false;
                }
                firstItem = false;
                // An item without content calls no block(), so its marker is written here;
                // otherwise the item would vanish from the list.
                if (cmark_node_first_child(item) == nullptr) addLine(f, itemFirst, cmark_node_get_start_line(item));
            }
            blankDue_ = true;
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE: {
            bool firstBlock = true;
            for (cmark_node* c = cmark_node_first_child(n); c != nullptr; c = cmark_node_next(c)) {
                block(c, f, firstBlock ? first + "  " : rest + "  ", rest + "  ");
                firstBlock = false;
            }
            blankDue_ = true;
            break;
        }
        // No rule is drawn; the break shows only as the blank line between its neighbours.
        case CMARK_NODE_THEMATIC_BREAK: blankDue_ = true; break;
        default: break;  // HTML blocks: comments and markup the screen cannot show
        }
    }

    // The Contents (document order) or Index (A to Z) list: names in a column, summaries in another.
    void listFrames(Frame& into, size_t documentFrames, bool sorted) {
        std::vector<const Frame*> listed;
        for (size_t i = 1; i < documentFrames; ++i) listed.push_back(&frames_[i]);
        if (!sorted) listed.push_back(&frames_.back());  // Contents lists the Index too
        if (sorted)
            std::stable_sort(listed.begin(), listed.end(),
                             [](const Frame* a, const Frame* b) { return lower(a->name) < lower(b->name); });
        // The summaries' column is after the names of up to ListNameChars characters; a longer
        // name puts its summary further right, and a summary that goes past the screen's
        // columns is cut at a word end.
        constexpr size_t ListNameChars = 30;
        size_t width = 0;
        for (const Frame* f : listed)
            if (f->name.size() <= ListNameChars) width = std::max(width, f->name.size());
        if (listed.empty()) return;
        blankDue_ = !into.lines.empty();
        for (const Frame* f : listed) {
            std::string entry = "  " + (autoLinks_ ? f->name : "~F" + f->name + "~E");
            std::string summary = f->summary;
            size_t at = 2 + std::max(width, f->name.size()) + 3;
            if (at + summary.size() > (size_t)FrameTextColumns) {
                size_t room = at < (size_t)FrameTextColumns ? FrameTextColumns - at : 0;
                size_t cut = room < summary.size() ? summary.rfind(' ', room) : summary.size();
                summary = cut == std::string::npos ? "" : summary.substr(0, cut);
            }
            if (!summary.empty()) entry += std::string(at - 2 - f->name.size(), ' ') + summary;
            addLine(into, entry, f->source);
        }
    }

    // Lines end in CR LF, as DOS editors write them.
    void emit(const std::string& text, int source) {
        result_.text += text + "\r\n";
        result_.sourceLines.push_back(source);
    }

    // A frame longer than a screen stays one frame: the pop-up pages it.
    HelpFromMarkdown write() {
        for (const Line& r : remarks_) emit(r.text, r.source);
        for (const Frame& f : frames_) {
            emit(".FRAME " + f.name, f.source);
            std::string title = headerTitle(f.title);
            if (!title.empty()) emit(".TITLE " + title, f.source);
            for (const Line& l : f.lines) emit(l.text, l.source);
        }
        std::stable_sort(result_.findings.begin(), result_.findings.end(),
                         [](const MarkdownFinding& a, const MarkdownFinding& b) { return a.line < b.line; });
        return result_;
    }

    std::string text_;             // the document without its 0x1A bytes
    std::vector<int> ctrlZLines_;  // the lines that held one
    std::vector<std::string> sourceLines_;
    std::map<std::string, size_t> bySlug_;  // a heading's anchors, to its place in headings_
    std::map<std::string, size_t> byText_;  // a heading's text and name in lower case
    std::vector<Frame> headings_;
    const std::vector<Frame> generated_{Frame{ContentsFrameName, "", "", 0, {}}, Frame{IndexFrameName, "", "", 0, {}}};
    std::vector<Frame> frames_;
    std::vector<Line> remarks_;
    std::string contentsTitle_ = ContentsFrameName;
    bool contentsTitled_ = false;                      // by a .TITLE in the leading comment
    std::map<int, std::vector<std::string>> missing_;  // by line: the characters shown as '?'
    int spanEnd_ = 0;                                  // the last line of the block being read
    bool autoLinks_ = false;
    bool shelf_ = false;  // the leading comment names books (.REMARK INCLUDE)
    bool blankDue_ = false;
    HelpFromMarkdown result_;
};

}  // namespace

HelpFromMarkdown helpFromMarkdown(const std::string& markdown) { return Converter(markdown).run(); }
