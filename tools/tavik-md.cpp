// tavik-md: writes a help file for Tavik from a Markdown document, and checks it as tavik-lint does.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "tools/lib/cli.h"
#include "tools/lib/input.h"
#include "tools/lib/lint.h"
#include "tools/lib/markdown.h"
#include "tools/squeezer.h"

static const char Usage[] =
    "usage: tavik-md [--squeeze] [-o OUT] BOOK.md\n"
    "Writes a help file from a Markdown (CommonMark) document: each heading of level 1 or 2\n"
    "begins a frame (\"NAME - words\" names it NAME; the heading, cut at a word to 39\n"
    "columns, is its title), text is wrapped to 79 columns, code blocks and tables are kept\n"
    "as written, links to headings ([COPY](#copy)) become links to their frames, a frame\n"
    "longer than a screen stays one (the pop-up pages it), a first frame Contents and a last\n"
    "frame Index list all frames (a section of either name takes its place), typographic\n"
    "quotes, dashes and spaces become ASCII, and lines end in CR LF. A leading HTML comment\n"
    "may hold .REMARK lines (AUTO, MEMORY, HOTKEY) and a .TITLE for Contents.\n"
    "The file written is then checked as tavik-lint checks it; exit status 1 when the\n"
    "conversion or the check found anything, each reported as BOOK.md:LINE: ..., or when a\n"
    "file cannot be read or written; 2 for a wrong command line.\n"
    "  -o OUT     the help file to write (default BOOK.HLP beside BOOK.md, or BOOK.HQP)\n"
    "  --squeeze  write the squeezed form\n"
    "  --help     show this text\n"
    "  --version  show the version and the licence\n";

static std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string defaultOutput(const std::string& in, bool squeezed) {
    std::string stem = in;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && (stem.rfind('/') == std::string::npos || dot > stem.rfind('/'))) stem.erase(dot);
    return stem + (squeezed ? ".HQP" : ".HLP");
}

int main(int argc, char** argv) {
    if (answerStandardOption(argc, argv, "tavik-md", Usage)) return 0;
    std::string in, out;
    bool squeeze = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--squeeze") == 0)
            squeeze = true;
        else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else if ((argv[i][0] == '-' && argv[i][1] != '\0') || !in.empty())
            return fputs(Usage, stderr), 2;
        else
            in = argv[i];
    }
    if (in.empty()) return fputs(Usage, stderr), 2;
    if (in == "-" && out.empty()) {
        fputs("tavik-md: reading standard input, the help file needs a name: give -o\n", stderr);
        return 2;
    }
    if (out.empty()) out = defaultOutput(in, squeeze);
    std::string refused = dosDeviceRefusal(out);
    if (!refused.empty()) {
        fprintf(stderr, "tavik-md: %s\n", refused.c_str());
        return 1;
    }
    if (sameFile(in, out)) {
        fprintf(stderr, "tavik-md: %s would be written over its own input; give another name with -o\n", out.c_str());
        return 1;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInputBytes(in, bytes, error)) {
        fprintf(stderr, "tavik-md: %s\n", error.c_str());
        return 1;
    }
    HelpFromMarkdown help = helpFromMarkdown(std::string(bytes.begin(), bytes.end()));
    bytes = std::vector<uint8_t>();
    if (!help.refusal.empty()) {
        fprintf(stderr, "tavik-md: %s:%d: %s\n", in.c_str(), help.refusedLine, help.refusal.c_str());
        return 1;
    }
    std::vector<uint8_t> written(help.text.begin(), help.text.end());
    if (squeeze) written = squeezer::squeeze(written, defaultOutput(baseName(out), false));
    if (!writeFileSafely(out, written, error)) {
        fprintf(stderr, "tavik-md: %s\n", error.c_str());
        return 1;
    }

    bool found = !help.findings.empty();
    for (const MarkdownFinding& f : help.findings)
        printf("%s:%d: warning: %s\n", in.c_str(), f.line, f.message.c_str());
    // The help file as TAVIK.COM reads it: what lint finds there is named by the Markdown line.
    // A pipe or a device written to cannot be read back: the bytes written are checked instead.
    ToolInput check;
    struct stat st;
    bool regular = stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!(regular ? check.open(out, error) : check.spool(out, written, error))) {
        fprintf(stderr, "tavik-md: %s\n", error.c_str());
        return 1;
    }
    LintResult lint = lintHelpFile(check.path());
    bool bad = !lint.opened;
    for (const LintFinding& f : lint.findings) {
        // A book the file includes has findings of its own: named by the book, not counted here.
        if (f.book != 0) {
            printf("%s:%d: %s: %s\n", bookDisplayName(out, lint, f.book).c_str(), f.line, severityName(f.severity),
                   f.message.c_str());
            continue;
        }
        bad = bad || f.severity != LintSeverity::Note;
        int source = f.line >= 1 && f.line <= (int)help.sourceLines.size() ? help.sourceLines[f.line - 1] : 1;
        printf("%s:%d: %s: %s (%s line %d)\n", in.c_str(), source, severityName(f.severity), f.message.c_str(),
               out.c_str(), f.line);
    }
    return found || bad ? 1 : 0;
}
