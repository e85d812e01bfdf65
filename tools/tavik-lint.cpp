// tavik-lint: reports what the pop-up would get wrong in help files, as FILE:LINE: messages.
#include <stdio.h>
#include <string.h>
#include "tools/lib/cli.h"
#include "tools/lib/input.h"
#include "tools/lib/lint.h"

static const char Usage[] =
    "usage: tavik-lint [--words] FILE...\n"
    "Reads each help file (plain or squeezed) as TAVIK.COM does and reports, one line each,\n"
    "FILE:LINE: error|warning|note: message. Exit status 1 when an error or warning\n"
    "was reported or a file could not be read, 0 when every file is clean (notes only),\n"
    "2 for a wrong command line.\n"
    "  --words    list instead, for each frame, the words of its name (and the whole name\n"
    "             when it is one token, as AUTOEXEC.BAT) and the frame each opens as the\n"
    "             word under the cursor, with the step that chose it (so 'dir' opening\n"
    "             Redirection by a name that holds it shows)\n"
    "  --help     show this text\n"
    "  --version  show the version and the licence\n";

int main(int argc, char** argv) {
    if (answerStandardOption(argc, argv, "tavik-lint", Usage)) return 0;
    int first = 1;
    bool words = argc > 1 && strcmp(argv[1], "--words") == 0;
    if (words) ++first;
    if (argc <= first || (argv[first][0] == '-' && argv[first][1] != '\0')) {
        fputs(Usage, stderr);
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        ToolInput input;
        std::string error;
        if (!input.open(argv[i], error)) {
            fprintf(stderr, "tavik-lint: %s\n", error.c_str());
            status = 1;
            continue;
        }
        if (words) {
            bool opened = false;
            fputs(frameWords(input.path(), argv[i], opened).c_str(), stdout);
            if (!opened) {
                fprintf(stderr, "tavik-lint: %s does not load as a help file\n", argv[i]);
                status = 1;
            }
            continue;
        }
        LintResult result = lintHelpFile(input.path());
        fputs(formatFindings(argv[i], result).c_str(), stdout);
        if (lintExitStatus(result) != 0) status = 1;
    }
    return status;
}
