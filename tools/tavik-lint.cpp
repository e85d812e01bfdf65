// tavik-lint: reports what the pop-up would get wrong in help files, as FILE:LINE: messages.
#include <stdio.h>
#include <string.h>
#include "tools/lib/lint.h"

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
        fprintf(stderr,
                "usage: tavik-lint FILE...\n"
                "Reads each help file (plain or squeezed) as TAVIK.COM does and reports, one line each,\n"
                "FILE:LINE: error|warning|note: message. Exit status 1 when an error or warning\n"
                "was reported, 0 when every file is clean (notes only).\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        LintResult result = lintHelpFile(argv[i]);
        fputs(formatFindings(argv[i], result).c_str(), stdout);
        if (lintExitStatus(result) != 0) status = 1;
    }
    return status;
}
