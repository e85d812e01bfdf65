// DOSCHECK.COM: checks the DOS bodies of the far-memory, gateway and processor primitives on the machine.
// Linked with the DOS start-up code in place of the program; writes "ok NAME" or "FAIL NAME" per
// check to standard output and ends with the number of failures as its exit status.
#include <string.h>
#include "platform/cpu.h"
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/intcall.h"
#include "platform/startup_only.h"
#include "program.h"
#include "startup/startup.h"

static uint8_t failures;

// Never resident, as the whole program: free to call the start-up's own functions.
StartupOnly static void report(const char* name, bool good) {
    dosWriteText(StdOut, good ? "ok " : "FAIL ");
    dosWriteText(StdOut, name);
    dosWriteText(StdOut, "\n");
    if (!good) ++failures;
}

// A constructor that must have run from .init_array before tavikMain.
struct Constructed {
    uint16_t value;
    Constructed() { value = (uint16_t)(readCS() ^ 0x5A5A); }
};
static Constructed constructed;

static uint8_t zeroed[64];  // .bss, cleared by the start-up code

static uint32_t espHighHalf() {
    uint32_t esp;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    return esp >> 16;
}

static uint16_t readES() {
    uint16_t v;
    asm volatile("movw %%es, %0" : "=r"(v));
    return v;
}

// DS, ES and SS must all still be the program's segment after every gateway call.
static bool segmentsIntact() {
    uint16_t cs = readCS();
    return readDS() == cs && readSS() == cs && readES() == cs;
}

// Never resident: start-up code, which dosExit is.
StartupOnly void tavikMain() {
    report("start-up: constructor ran", constructed.value == (uint16_t)(readCS() ^ 0x5A5A));
    bool clear = true;
    for (uint8_t b : zeroed) clear = clear && b == 0;
    report("start-up: bss cleared", clear);
    report("start-up: high half of ESP is 0", espHighHalf() == 0);
    report("start-up: CS = DS = SS = ES = PSP", segmentsIntact() && dosGetPsp() == readCS());

    // 0040:00F0, the BIOS intra-application area, is free for programs to use.
    FarPtr ica = farAt(0x40, 0xF0);
    poke16(ica, 0xBEEF);
    poke8(farAt(0x40, 0xF2), 0x42);
    report("far: poke and peek through another segment", peek16(ica) == 0xBEEF && peek8(farAt(0x40, 0xF0)) == 0xEF &&
                                                             peek8(farAt(0x40, 0xF2)) == 0x42 &&
                                                             peek16(farAt(0x3F, 0x100)) == 0xBEEF);

    Regs equipment = {};
    intCall<0x11>(equipment);  // INT 11h: the equipment word, also kept at 0040:0010
    report("far: peek16 agrees with INT 11h", peek16(farAt(0x40, 0x10)) == equipment.ax);

    const char text[] = "far copy";
    char back[sizeof text] = {};
    farCopyOut(farAt(0x40, 0xF4), text, sizeof text);
    farCopyIn(back, farAt(0x40, 0xF4), sizeof text);
    report("far: copy out and back in", memcmp(text, back, sizeof text) == 0 && segmentsIntact());

    // INT 21h AH=35h returns in ES:BX; the vector table holds the same at 0000:0084.
    Regs get = {};
    get.ax = 0x3521;
    intCall<0x21>(get);
    FarPtr vector21 = farAt(get.es, get.bx);
    report("gateway: ES:BX from AH=35h matches the vector table",
           peek16(farAt(0, 0x84)) == get.bx && peek16(farAt(0, 0x86)) == get.es && segmentsIntact());

    Regs version = {};
    version.ah = 0x30;
    intCall<0x21>(version);
    Regs chained = {};
    chained.ah = 0x30;
    callFar(vector21, chained);
    report("gateway: callFar into the INT 21h handler acts as INT 21h",
           version.ax != 0 && chained.ax == version.ax && chained.bx == version.bx && segmentsIntact());

    // Handle 1 written from DS:DX with DS given explicitly rather than as 0.
    static const char viaDs[] = "ok gateway: explicit DS\n";
    Regs write = {};
    write.ah = 0x40;
    write.bx = 1;
    write.cx = sizeof viaDs - 1;
    write.ds = readDS();
    write.dx = dataOffset(viaDs);
    intCall<0x21>(write);
    if ((write.flags & FlagCarry) != 0 || write.ax != sizeof viaDs - 1) report("gateway: explicit DS", false);

    Regs bad = {};
    bad.ah = 0x3E;
    bad.bx = 0xFFFF;  // AH=3Eh on a handle that is not open: DOS sets carry
    intCall<0x21>(bad);
    report("gateway: carry reported on failure", (bad.flags & FlagCarry) != 0 && segmentsIntact());

    // Through a vector that is a bare IRET the flags come back as the INT pushed them: carry
    // preset, interrupts enabled as they were. Vector 60h is a free user vector.
    static const uint8_t bareIret[1] = {0xCF};
    FarPtr saved60 = dosGetVector(0x60);
    dosSetVector(0x60, farAt(readCS(), dataOffset(bareIret)));
    Regs untouched = {};
    intCall<0x60>(untouched);
    dosSetVector(0x60, saved60);
    report("gateway: carry preset before the INT",
           (untouched.flags & (FlagCarry | FlagInterrupt)) == (FlagCarry | FlagInterrupt) && segmentsIntact());

    report("cpu: ports", (inPort8(0x21) & 0x01) == 0);  // IRQ 0, the timer, unmasked at the PIC
    dosExit(failures);
}
