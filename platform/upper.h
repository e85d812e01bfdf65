// Memory above 640 KB for the resident copy: DOS's upper memory blocks, an XMS driver's, EMS 4.0 pages.
#pragma once
#include <stdint.h>
#include "far.h"

// The first segment above conventional memory: the KB count at 0040h:0013h (what INT 12h gives).
Segment conventionalTop();

// DOS 5 and later: a block of paragraphs in upper memory, its memory's segment, or 0. Links
// the upper memory blocks (AX=5803h BX=1; a DOS without DOS=UMB refuses) and asks for the best
// fit there alone (AX=5801h BX=41h, AH=48h), then puts the strategy and the link back as they
// were (AX=5800h and 5802h read them first). A block DOS gave from conventional memory after
// all (DOSBox without upper memory does) is given back, and 0 said.
Segment dosAllocateUpper(uint16_t paragraphs);
// Links the upper memory blocks into the chain, or unlinks them (AX=5803h); gives how the link
// stood before (AX=5802h), or NoUpperLink when DOS has none to link (and nothing changed).
constexpr uint8_t NoUpperLink = 0xFF;
uint8_t dosLinkUpper(uint8_t on);
// Joins the free blocks that lie side by side, as DOS does when it looks for a block (AH=48h
// BX=FFFFh, which fails), in upper memory too while the chain is linked: DOS frees a block
// without joining it to free neighbours, and MEM would count the pieces apart.
void dosJoinFreeBlocks();
// Makes psp the owner of the block at segment (its control block's word 1), named as the
// control block at from names its program (bytes 8..15, which MEM shows).
void dosAdoptBlock(Segment segment, Segment psp, Segment from);

// XMS: the driver's entry (INT 2Fh AX=4300h AL=80h, then AX=4310h ES:BX), or the null address.
FarPtr xmsDriver();
// AH=10h: an upper memory block of paragraphs outside DOS's chain, its segment, or 0.
Segment xmsRequestUpper(FarPtr driver, uint16_t paragraphs);
void xmsReleaseUpper(FarPtr driver, Segment segment);  // AH=11h

// EMS: whether an EMS 4.0 driver answers on INT 67h: the device name EMMXXXX0 at the vector's
// segment:000Ah, AH=40h status 0, AH=46h version 4.0 or later.
bool emsPresent();
Segment emsPageFrame();   // AH=41h; 0 when the driver gives none
uint16_t emsFreePages();  // AH=42h BX
constexpr uint16_t EmsNoHandle = 0xFFFF;
uint16_t emsAllocate(uint16_t pages);                                  // AH=43h: the handle, or EmsNoHandle
bool emsMapPage(uint16_t handle, uint16_t logical, uint8_t physical);  // AH=44h
// The page frame's mapping kept under handle, and put back: the start-up's own copy into the
// pages (the stub maps them through its hand-over, platform/isr.h).
bool emsSaveMap(uint16_t handle);               // AH=47h: the page frame's mapping
bool emsRestoreMap(uint16_t handle);            // AH=48h
void emsRelease(uint16_t handle);               // AH=45h
constexpr uint16_t EmsPageParagraphs = 0x0400;  // 16 KB
constexpr uint8_t EmsFramePages = 4;
