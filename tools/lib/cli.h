// What every author tool shares on its command line: --help, --version, the file it reads.
#pragma once
#include <string>

// Answers --help (the usage on standard output) and --version wherever they stand among the
// arguments, before "--". Gives true when one was answered: the tool then ends with status 0.
bool answerStandardOption(int argc, char** argv, const char* tool, const char* usage);

// The version text: the tool, the package version and the licence.
std::string versionText(const char* tool);
