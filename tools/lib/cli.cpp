// The tools' shared command line: --help and --version answered alike by each of them.
#include "tools/lib/cli.h"
#include <stdio.h>
#include <string.h>

// TAVIK_VERSION comes from the build: the project's version.

std::string versionText(const char* tool) {
    // The first line in the "NAME (PACKAGE) VERSION" form that help2man and packagers read.
    return std::string(tool) + " (Tavik) " TAVIK_VERSION
                               "\n"
                               "Copyright (c) The Tavik developers\n"
                               "MIT License: you may use, copy, change and pass on this program; it comes with\n"
                               "NO WARRANTY. The LICENSE file holds the terms.\n";
}

bool answerStandardOption(int argc, char** argv, const char* tool, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) break;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            return true;
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs(versionText(tool).c_str(), stdout);
            return true;
        }
    }
    return false;
}
