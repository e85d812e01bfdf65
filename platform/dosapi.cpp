// DOS services: each one INT 21h function through the gateway, the same body in both builds.
#include "platform/dosapi.h"
#include <string.h>
#include "platform/cpu.h"
#include "platform/intcall.h"
#include "platform/startup_only.h"

// Pointers to the program's own data go as DS = 0 (the gateway's "own data segment") and the
// offset dataOffset() gives; far addresses go as their segment and offset.

static bool failed(const Regs& r) { return (r.flags & FlagCarry) != 0; }

[[gnu::always_inline]] static inline DosHandle openRead(const char* name) {
    Regs r = {};
    r.ax = 0x3D00;  // AL=0: read only, compatibility sharing
    r.dx = dataOffset(name);
    intCall<0x21>(r);
    return failed(r) ? (DosHandle)NoHandle : (DosHandle)r.ax;
}

StartupOnly DosHandle dosOpenRead(const char* name) { return openRead(name); }

ShelfOnly DosHandle dosOpenBook(const char* name) { return openRead(name); }

ShelfStartupOnly bool dosTrueName(const char* name, char* full) {
    Regs r = {};
    r.ah = 0x60;
    r.si = dataOffset(name);  // DS:SI, ES:DI in the program's own segment
    r.di = dataOffset(full);
    intCall<0x21>(r);
    return !failed(r);
}

StartupOnly bool dosIsDevice(DosHandle h) {
    Regs r = {};
    r.ax = 0x4400;  // IOCTL: device information of handle BX into DX
    r.bx = (uint16_t)h;
    intCall<0x21>(r);
    return !failed(r) && (r.dx & 0x0080) != 0;  // bit 7: a character device, not a file
}

int16_t dosClose(DosHandle h) {
    Regs r = {};
    r.ah = 0x3E;
    r.bx = (uint16_t)h;
    intCall<0x21>(r);
    return failed(r) ? -1 : 0;
}

int16_t dosRead(DosHandle h, void* buf, uint16_t n) {
    Regs r = {};
    r.ah = 0x3F;
    r.bx = (uint16_t)h;
    r.cx = n;
    r.dx = dataOffset(buf);
    intCall<0x21>(r);
    return failed(r) ? -1 : (int16_t)r.ax;
}

// Only the start-up writes to a handle: the resident copy has closed its standard handles.
StartupOnly int16_t dosWrite(DosHandle h, const void* buf, uint16_t n) {
    Regs r = {};
    r.ah = 0x40;
    r.bx = (uint16_t)h;
    r.cx = n;
    r.dx = dataOffset(buf);
    intCall<0x21>(r);
    return failed(r) ? -1 : (int16_t)r.ax;
}

int32_t dosSeek(DosHandle h, int32_t offset, uint8_t whence) {
    Regs r = {};
    r.ah = 0x42;
    r.al = whence;
    r.bx = (uint16_t)h;
    r.cx = (uint16_t)((uint32_t)offset >> 16);
    r.dx = (uint16_t)offset;
    intCall<0x21>(r);
    if (failed(r)) return -1;
    return (int32_t)(((uint32_t)r.dx << 16) | r.ax);
}

StartupOnly void dosExit(uint8_t status) {
    Regs r = {};
    r.ah = 0x4C;
    r.al = status;
    intCall<0x21>(r);
    for (;;) {}  // AH=4Ch does not return
}

FarPtr dosGetVector(uint8_t vector) { return intCallEsBx<0x21>((uint16_t)(0x3500 | vector)); }

void dosSetVector(uint8_t vector, FarPtr handler) {
    if (handler.segment == 0) {
        // DS = 0 would reach DOS as the program's own segment, so a vector into segment 0
        // (the null vector that frees one) is written into the table at 0000:4n directly.
        interruptsOff();
        poke16(farAt(0, (uint16_t)(vector * 4)), handler.offset);
        poke16(farAt(0, (uint16_t)(vector * 4 + 2)), 0);
        interruptsOn();
        return;
    }
    Regs r = {};
    r.ah = 0x25;
    r.al = vector;
    r.ds = handler.segment;
    r.dx = handler.offset;
    intCall<0x21>(r);
}

StartupOnly FarPtr dosInDosAddress() { return intCallEsBx<0x21>(0x3400); }

FarPtr dosGetDta() { return intCallEsBx<0x21>(0x2F00); }

void dosSetDta(FarPtr dta) {
    Regs r = {};
    r.ah = 0x1A;
    r.ds = dta.segment;
    r.dx = dta.offset;
    intCall<0x21>(r);
}

StartupOnly Segment dosGetPsp() {
    Regs r = {};
    r.ah = 0x51;
    intCall<0x21>(r);
    return r.bx;
}

StartupOnly void dosSetPsp(Segment psp) {
    Regs r = {};
    r.ah = 0x50;
    r.bx = psp;
    intCall<0x21>(r);
}

FarPtr dosListOfLists() { return intCallEsBx<0x21>(0x5200); }

uint8_t dosGetBreak() {
    Regs r = {};
    r.ax = 0x3300;
    intCall<0x21>(r);
    return r.dl;
}

void dosSetBreak(uint8_t on) {
    Regs r = {};
    r.ax = 0x3301;
    r.dl = on;
    intCall<0x21>(r);
}

void dosFreeBlock(Segment segment) {
    Regs r = {};
    r.ah = 0x49;
    r.es = segment;
    intCall<0x21>(r);
}

StartupOnly void dosKeepResident(uint16_t paragraphs) {
    Regs r = {};
    r.ax = 0x3100;  // exit code 0
    r.dx = paragraphs;
    intCall<0x21>(r);
}

StartupOnly void dosWriteText(DosHandle h, const char* text) { dosWrite(h, text, (uint16_t)strlen(text)); }
