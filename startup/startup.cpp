// The start-up sequence: banner, arguments, the file test, the resident-copy check, indexing.
#include "startup/startup.h"
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/pc_layout.h"
#include "platform/screen.h"
#include "platform/startup_only.h"
#include "resident/resident.h"
#include "source/frameindex.h"
#include "startup/loader.h"
#include "startup/message.h"
#include "program.h"
#include "viewer/viewer.h"

// Written before anything is taken from the heap: texts the heap takes over later.
StartupFirstText static const char Banner[] =
    "Corvane subset Popup program V1.1\r\n"
    "Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
    "\r\n";
StartupFirstText static const char UsageText[] = "Usage: tavik filename\r\n(tavik -u to uninstall)\r\n";
// TAVIK /? or -?: what a DOS user needs without the manual, on one screen under the banner
// (lines of at most 79 columns, so that none wraps).
StartupFirstText static const char HelpText[] =
    "Usage: TAVIK file [\"title\"]  load a help file and stay resident (the title, up\r\n"
    "                             to 39 characters, opens the pop-up's status line)\r\n"
    "       TAVIK -u              remove the resident copy from memory\r\n"
    "       TAVIK -w, TAVIK -r    mute the resident copy's hotkey, enable it again\r\n"
    "       TAVIK /?              this text (/u, /w and /r work as -u, -w and -r)\r\n"
    "\r\n"
    "Keys in the pop-up (Alt-/, or the help file's own HOTKEY, opens it):\r\n"
    "  Tab, Right       next link             Shift-Tab, Left  previous link\r\n"
    "  Up, Down         first, last link      a letter         next link with it\r\n"
    "  Enter            follow the link       F3               back\r\n"
    "  PgDn, PgUp       next, previous frame  Home             first frame\r\n"
    "  Space, Bksp      next, previous page of a long frame (Ctrl-PgDn, Ctrl-PgUp)\r\n"
    "  F2               all frames by name    F4 or /          find a text\r\n"
    "  Esc, F10         leave                 F1               all the keys\r\n"
    "\r\n"
    "Exit status: 0 resident, or this text; 1 no file named, or the file cannot be\r\n"
    "opened or is too large; 1, 2, 3 after -u, -r, -w; 4 removal refused (another\r\n"
    "program hooked an interrupt after Tavik); 26 a copy is already resident.\r\n";
StartupOnlyText static const char CannotOpenText[] = "Cannot open file %s\r\n";
StartupOnlyText static const char NoFramesText[] = "\aNo frames in %s - Please uninstall\r\n\r\n";
StartupOnlyText static const char ResidentText[] = "Tavik is now resident with %s. Press Alt-%c to Pop up";
StartupOnlyText static const char TooManyFramesText[] = "Too many frames\r\n";
StartupOnlyText static const char OutOfMemoryText[] = "Out of memory\r\n";
ShelfStartupOnlyText static const char TooManyBooksText[] = "Too many help files: 16 at most\r\n";
// Lines of at most 79 columns with the largest figures (5 digits), so none wraps on the screen.
StartupOnlyText static const char BeyondMaximumText[] =
    "This file needs more resident memory than Tavik can keep (%u bytes):\r\n"
    "use fewer frames or shorter frame names.\r\n";
StartupOnlyText static const char AddMemoryText[] =
    "Not enough resident memory for this file: add the line\r\n"
    ".REMARK MEMORY %u to it (%u bytes are kept now).\r\n";

StartupFirst static bool isArgBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Runs first of all, before the heap hands anything out.
StartupFirst void parseCommandTail(const uint8_t* tail, StartupState& s) {
    uint8_t length = tail[0];
    if (length > 126) length = 126;
    const uint8_t* text = tail + 1;
    uint16_t in = 0, out = 0;
    s.argCount = 0;
    while (in < length && text[in] != '\r') {
        while (in < length && isArgBlank(text[in])) ++in;
        if (in >= length || text[in] == '\r') break;
        bool keep = s.argCount < MaxArgs;
        if (keep) s.args[s.argCount++] = s.argBuffer + out;
        bool quoted = false;
        while (in < length && text[in] != '\r' && (quoted || !isArgBlank(text[in]))) {
            if (text[in] == '"') {
                quoted = !quoted;
            } else if (keep && out < sizeof s.argBuffer - 1) {
                s.argBuffer[out++] = (char)text[in];
            }
            ++in;
        }
        if (keep) s.argBuffer[out++] = '\0';
    }
}

StartupOnly void writeLoadFailure(LoadResult result, const char* fileName) {
    if (result == LoadResult::CannotOpen)
        writeMessage(StdOut, CannotOpenText, fileName);
    else if (result == LoadResult::TooManyFrames)
        dosWriteText(StdErr, TooManyFramesText);
    else if (result == LoadResult::OutOfMemory)
        dosWriteText(StdOut, OutOfMemoryText);
    else if (result == LoadResult::TooManyBooks)
        dosWriteText(StdOut, TooManyBooksText);
}

// Ends the run when the memory kept cannot hold the resident copy, saying what would.
StartupOnly static void refuseWhenTooLarge() {
    ResidentSizeCheck size = checkResidentSize();
    if (size.fit == ResidentFit::Fits) return;
    if (size.fit == ResidentFit::BeyondMaximum)
        writeMessage(StdOut, BeyondMaximumText, (unsigned)MaxResidentBytes);
    else
        writeMessage(StdOut, AddMemoryText, (unsigned)size.neededBytes, (unsigned)size.keptBytes);
    dosExit(1);
}

// The command tail lies at PSP:80h, a count byte and the text ended by CR. Not inlined: the
// copy of the tail leaves the stack before the file is indexed, on the start-up's deepest path.
[[gnu::noinline]] StartupFirst static void readArguments(StartupState& s) {
    uint8_t tail[128];
    farCopyIn(tail, farAt(dosGetPsp(), PspCommandTail), sizeof tail);
    parseCommandTail(tail, s);
}

StartupOnly void tavikMain() {
    Program& p = program();
    // Only this run reads the arguments: they stay on the start-up's stack, not resident.
    StartupState s;

    readArguments(s);
    screenInit();

    dosWriteText(StdOut, Banner);
    if (s.argCount == 0) {
        dosWriteText(StdOut, UsageText);
        dosExit(1);
    }
    const char* fileName = s.args[0];
    // The first texts (Banner, UsageText, HelpText) lie in memory the heap takes later: up to
    // here nothing is taken from it.
    if (isOption(fileName, '?')) {
        dosWriteText(StdOut, HelpText);
        dosExit(0);
    }

    // No DOS file name begins with '-' or '/': such an argument is an option, tried as a file
    // only when no copy is resident to take it.
    if (fileName[0] != '-' && fileName[0] != '/' && probeHelpFile(fileName) != LoadResult::Loaded) {
        writeLoadFailure(LoadResult::CannotOpen, fileName);
        dosExit(1);
    }

    residentCopyCheck(fileName);  // ends the run when a copy is resident

    const char* failed = fileName;  // or the book that cannot be opened
    LoadResult loaded = openHelpFile(fileName, &failed);
    if (loaded != LoadResult::Loaded) {
        writeLoadFailure(loaded, failed);
        dosExit(1);  // not resident, so a failure (too many frames included)
    }
    if (p.source.frameCount == 0) writeMessage(StdOut, NoFramesText, fileName);
    p.viewer.currentFrame = 0;
    if (s.argCount >= 2) {
        // Longer titles are cut to the 39 characters the buffer holds.
        uint16_t i = 0;
        char* title = p.viewer.titleText;
        for (; i < TitleSize - 1 && s.args[1][i] != '\0'; ++i) title[i] = s.args[1][i];
        title[i] = '\0';
    }
    refuseWhenTooLarge();  // before the confirmation, which would say otherwise
    writeMessage(StdOut, ResidentText, fileName, p.source.hotkey.displayChar);
    goResident();
    // Only if DOS refused to keep the program.
    dosExit(1);
}
