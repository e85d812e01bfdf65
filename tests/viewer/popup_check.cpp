// VIEWCHK.COM: indexes the help file named on its command line and runs the pop-up over a prepared screen.
// Linked with the DOS start-up code, the screen services, the hypertext source and the viewer in
// place of the program's start-up; the DOSBox test drives it with real keys. "VIEWCHK FILE 7"
// sets the monochrome text mode 7 first.
#include "platform/dosapi.h"
#include "platform/cpu.h"
#include "platform/far.h"
#include "platform/intcall.h"
#include "platform/isr.h"
#include "platform/screen.h"
#include "platform/startup_only.h"
#include "resident/resident.h"
#include "startup/loader.h"
#include "program.h"
#include "viewer/viewer.h"
#include "popup_scene.h"

// Never resident: all of it is start-up code, free to call the start-up's own functions.
StartupOnly void tavikMain() {
    // The command tail at PSP:80h: a count byte, then the text ended by CR.
    uint8_t tail[128];
    farCopyIn(tail, farAt(dosGetPsp(), 0x80), sizeof tail);
    char name[128];
    uint8_t n = 0, i = 1;
    for (; i <= tail[0] && i < sizeof tail && n + 1 < (uint8_t)sizeof name; ++i) {
        if (tail[i] == ' ' && n == 0) continue;
        if (tail[i] == ' ' || tail[i] == '\r') break;
        name[n++] = (char)tail[i];
    }
    name[n] = 0;
    if (i + 1 <= tail[0] && tail[i + 1] == '7') {
        Regs r = {};
        r.ax = 0x0007;  // INT 10h AH=00h AL=07h: 80x25 monochrome text at B000h
        intCall<0x10>(r);
    }
    Program& p = program();
    // Before the file is indexed: screenInit is of the start-up's first code, which lies in the
    // heap's room (the names of a large file go over it).
    screenInit();
    if (loadHelpFile(name) != LoadResult::Loaded) {
        dosWriteText(StdOut, "cannot load the help file\n");
        dosExit(1);
    }
    preparePopupScene();
    // On the pop-up stack the resident copy would use: a pop-up needs more stack than the
    // start-up stack above the start-up-only code holds.
    static IsrState stack;
    stack.popupStackSegment = readSS();
    stack.popupStackTop = popupStackTopAt(p.source.residentParagraphs);
    bindHandlers(stack);
    runOnPopupStack(runPopup);
    // Waits for one more key, so the restored screen can be read before the program ends.
    (void)readKey();
    dosExit(0);
}
