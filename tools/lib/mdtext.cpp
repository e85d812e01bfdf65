// tavik-md's text forms: code page 437 and the typographic characters, tab stops, screen widths, line breaks, titles, anchors.
#include "tools/lib/mdtext.h"
#include <stdio.h>
#include <algorithm>
#include <map>
#include "tools/lib/markdown.h"
#include "tools/lib/picture.h"
#include "tools/lib/markdown.h"

namespace mdtext {

// What the screen shows of a text: the link marks "~F" and "~E" take no column.
int screenWidth(const std::string& s) {
    int width = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '~' && i + 1 < s.size() && (s[i + 1] == 'F' || s[i + 1] == 'E')) {
            ++i;
            continue;
        }
        ++width;
    }
    return width;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The anchor a Markdown renderer gives a heading: lower case, blanks to '-', other punctuation gone.
std::string slug(const std::string& heading) {
    std::string out;
    for (unsigned char c : lower(heading)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80)
            out += (char)c;
        else if (c == ' ')
            out += '-';
    }
    return out;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What a typographic character becomes on the DOS screen: its ASCII form (or CP437's), or
// nothing for one that shows nothing.
const char* typographicForm(uint32_t cp) {
    switch (cp) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return "'";  // single quotes, prime
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033: return "\"";  // double quotes
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2212: return "-";  // hyphens, en dash, minus
    case 0x2014:
    case 0x2015: return "--";  // em dash, bar
    case 0x2026: return "...";
    case 0x00A0:
    case 0x2002:
    case 0x2003:
    case 0x2007:
    case 0x2009:
    case 0x202F: return " ";     // spaces
    case 0x2022: return "\xF9";  // bullet
    case 0x00AD:
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFEFF: return "";  // invisible
    default: return nullptr;
    }
}

// "U+2603 '☃'": a character by its code point, as the author's editor shows it.
std::string codePointName(uint32_t cp, const std::string& utf8) {
    char hex[16];
    snprintf(hex, sizeof hex, "U+%04X", (unsigned)cp);
    if (cp < 0x20) return std::string(hex) + " (a control character)";
    return std::string(hex) + " '" + utf8 + "'";
}

// UTF-8 to the PC's code page 437, the characters the DOS screen has; typographic characters
// to their plain forms. Each character the screen lacks shows as '?' and goes to missing by its
// code point, each byte that is no UTF-8 too: a lead byte takes only the continuation bytes
// that follow it, so the ASCII after a cut sequence stays itself. Control characters other
// than the tab are missing too: the screen would move the cursor or show nothing.
void toCodePage437(const std::string& utf8, std::string& out, std::vector<std::string>& missing) {
    static std::map<uint32_t, uint8_t> byCodePoint = [] {
        std::map<uint32_t, uint8_t> m;
        for (int c = 0x80; c < 256; ++c) m.emplace(Cp437Unicode[c], (uint8_t)c);
        return m;
    }();
    auto miss = [&](const std::string& what) {
        out += '?';
        if (std::find(missing.begin(), missing.end(), what) == missing.end()) missing.push_back(what);
    };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t')
                miss(codePointName(c, ""));
            else
                out += (char)c;
            ++i;
            continue;
        }
        int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
        size_t n = 1;
        for (; n <= (size_t)extra && i + n < utf8.size() && ((unsigned char)utf8[i + n] & 0xC0) == 0x80; ++n)
            cp = cp << 6 | ((unsigned char)utf8[i + n] & 0x3F);
        std::string written = utf8.substr(i, n);
        i += n;
        static const uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
        bool valid = extra != 0 && n == (size_t)extra + 1 && cp >= Least[extra] && cp <= 0x10FFFF &&
                     (cp < 0xD800 || cp > 0xDFFF);
        if (!valid) {  // one '?' for the bytes that stand for no character
            std::string bytes;
            for (unsigned char b : written) {
                char hex[8];
                snprintf(hex, sizeof hex, "%s%02Xh", bytes.empty() ? "" : " ", b);
                bytes += hex;
            }
            miss((written.size() == 1 ? "the byte " : "the bytes ") + bytes +
                 (written.size() == 1 ? ", which is no UTF-8" : ", which are no UTF-8"));
            continue;
        }
        if (const char* form = typographicForm(cp)) {
            out += form;
            continue;
        }
        auto found = byCodePoint.find(cp);
        if (found != byCodePoint.end())
            out += (char)found->second;
        else
            miss(codePointName(cp, written));
    }
}

// Spreads tabs to the next multiple of 8 columns: the pop-up would show a glyph.
std::string expandTabs(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
    return out;
}

// A text line that begins with a dot would be taken as a directive: a blank keeps it text.
std::string safeLine(const std::string& s) { return !s.empty() && s[0] == '.' ? " " + s : s; }

std::vector<std::string> wrap(const std::vector<std::string>& words, const std::string& first,
                              const std::string& rest) {
    std::vector<std::string> lines;
    std::string line = first;
    bool empty = true;
    for (const std::string& w : words) {
        if (w == "\n") {
            lines.push_back(line);
            line = rest;
            empty = true;
            continue;
        }
        if (!empty && screenWidth(line) + 1 + screenWidth(w) > FrameTextColumns) {
            lines.push_back(line);
            line = rest;
            empty = true;
        }
        if (!empty) line += ' ';
        line += w;
        empty = false;
    }
    if (!empty || lines.empty()) lines.push_back(line);
    return lines;
}

// A title cut to the header's columns at a word's end, the name before " - " kept whole where
// it fits; a single word longer than the columns is cut at their end.
std::string headerTitle(const std::string& title) {
    if (title.size() <= TitleChars) return title;
    size_t cut = title.rfind(' ', TitleChars);  // the text before it fits, and ends a word
    if (cut == std::string::npos || cut == 0) cut = TitleChars;
    std::string out = title.substr(0, cut);
    // Nothing dangles: no blank, nor the " -" of a name whose words after it do not fit.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, " -") == 0) out.resize(out.size() - 2);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace mdtext
