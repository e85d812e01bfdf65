// Start-up: the command line, the start-up messages and the hand-over to the resident kernel.
#pragma once
#include <stdint.h>
#include "source/frameindex.h"

constexpr uint8_t MaxArgs = 8;

struct StartupState {
    // The command tail split into arguments (pointers into argBuffer).
    char argBuffer[128] = {};
    char* args[MaxArgs] = {};
    uint8_t argCount = 0;
};

// Splits a command tail (count byte then text, as at PSP:80h) into s.args: blanks and tabs
// separate, a stretch in double quotes is one argument.
void parseCommandTail(const uint8_t* tail, StartupState& s);
// The message of a loading that failed: "Cannot open file %s", "Too many frames" (to standard
// error), "Out of memory" or "Too many help files: 16 at most", each a line ended by CR LF;
// nothing for Loaded.
void writeLoadFailure(LoadResult result, const char* fileName);
// The start-up sequence, tavikMain, is declared with the platform's access to the program
// (platform/program_access.h): the platform's start-up code enters it.
