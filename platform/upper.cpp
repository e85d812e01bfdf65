// Memory above 640 KB: DOS's upper memory (AH=58h, 48h), an XMS driver's UMBs (AH=10h, 11h), EMS 4.0 pages (INT 67h).
#include "platform/upper.h"
#include "platform/dosapi.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "platform/startup_only.h"

// Going resident finds and takes the memory (start-up-only); the stub's hand-over maps the
// pages for each pop-up and the removal and gives them back (isr.S); the removal gives the rest back.

StartupOnly Segment conventionalTop() { return (Segment)(peek16(farAt(BiosDataSegment, BdaMemoryKb)) * 64u); }

// DOS's memory calls through the gateway's compact form: AX and BX in; AX out, or 0 with
// carry, the error code when there is one.
static bool dosCall(uint16_t ax, uint16_t bx, uint16_t& out) {
    uint16_t dx = 0;
    out = ax;
    return !intCallAxBxDx<0x21>(out, bx, dx);
}

StartupOnly Segment dosAllocateUpper(uint16_t paragraphs) {
    uint16_t strategy, link, block = 0, ignored;
    // DOSBox leaves the carry of AX=5800h as it came: the link call alone says whether DOS
    // has upper memory (DOS 5 and later with DOS=UMB).
    (void)dosCall(0x5800, 0, strategy);
    if (!dosCall(0x5802, 0, link)) link = 0;
    if (dosCall(0x5803, 1, ignored)) {
        dosCall(0x5801, 0x0041, ignored);  // best fit, upper memory only
        if (!dosCall(0x4800, paragraphs, block)) block = 0;
        dosCall(0x5801, strategy, ignored);
        dosCall(0x5803, (uint8_t)link, ignored);
    }
    if (block != 0 && block < conventionalTop()) {
        dosFreeBlock(block);
        block = 0;
    }
    return block;
}

uint8_t dosLinkUpper(uint8_t on) {
    uint16_t link = 0, out;
    if (!dosCall(0x5802, 0, link) || !dosCall(0x5803, on, out)) return NoUpperLink;
    return (uint8_t)link;
}

void dosJoinFreeBlocks() {
    uint16_t none;
    (void)dosCall(0x4800, 0xFFFF, none);
}

StartupOnly void dosAdoptBlock(Segment segment, Segment psp, Segment from) {
    Segment mcb = (Segment)(segment - 1);
    poke16(farAt(mcb, McbOwner), psp);
    for (uint16_t i = McbName; i < McbName + 8; ++i) poke8(farAt(mcb, i), peek8(farAt((Segment)(from - 1), i)));
}

StartupOnly FarPtr xmsDriver() {
    uint16_t ax = 0x4300, bx = 0, dx = 0;
    (void)intCallAxBxDx<0x2F>(ax, bx, dx);
    if ((uint8_t)ax != 0x80) return FarPtr{};  // AL=80h: a driver is there
    return intCallEsBx<0x2F>(0x4310);
}

StartupOnly Segment xmsRequestUpper(FarPtr driver, uint16_t paragraphs) {
    uint16_t ax = 0x1000, bx = 0;
    callFarAxDx(driver, ax, bx, paragraphs);
    return ax == 1 ? bx : 0;
}

void xmsReleaseUpper(FarPtr driver, Segment segment) {
    uint16_t ax = 0x1100, bx = 0;
    callFarAxDx(driver, ax, bx, segment);
}

StartupOnlyText static const char EmsName[] = "EMMXXXX0";

// INT 67h through the gateway's compact form: AX, BX and DX in; the status in AH, BX and DX out.
StartupOnly static uint8_t emsCall(uint16_t ax, uint16_t& bx, uint16_t& dx) {
    (void)intCallAxBxDx<0x67>(ax, bx, dx);
    return (uint8_t)(ax >> 8);
}

StartupOnly bool emsPresent() {
    FarPtr driver = dosGetVector(0x67);
    for (uint16_t i = 0; i < 8; ++i)
        if (peek8(farAt(driver.segment, (uint16_t)(0x000A + i))) != (uint8_t)EmsName[i]) return false;
    uint16_t ax = 0x4600, bx = 0, dx = 0;
    if (emsCall(0x4000, bx, dx) != 0) return false;
    (void)intCallAxBxDx<0x67>(ax, bx, dx);  // the EMS driver answers in AH, whatever the carry
    return (ax >> 8) == 0 && (uint8_t)ax >= 0x40;
}

StartupOnly Segment emsPageFrame() {
    uint16_t bx = 0, dx = 0;
    return emsCall(0x4100, bx, dx) == 0 ? bx : 0;
}

StartupOnly uint16_t emsFreePages() {
    uint16_t bx = 0, dx = 0;
    return emsCall(0x4200, bx, dx) == 0 ? bx : 0;
}

StartupOnly uint16_t emsAllocate(uint16_t pages) {
    uint16_t dx = 0;
    return emsCall(0x4300, pages, dx) == 0 ? dx : EmsNoHandle;
}

StartupOnly bool emsMapPage(uint16_t handle, uint16_t logical, uint8_t physical) {
    return emsCall((uint16_t)(0x4400 | physical), logical, handle) == 0;
}

StartupOnly bool emsSaveMap(uint16_t handle) { return emsCall(0x4700, handle, handle) == 0; }
StartupOnly bool emsRestoreMap(uint16_t handle) { return emsCall(0x4800, handle, handle) == 0; }
StartupOnly void emsRelease(uint16_t handle) { (void)emsCall(0x4500, handle, handle); }
