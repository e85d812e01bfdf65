// The interrupt gateway: the one way the program raises a software interrupt or calls far code.
#pragma once
#include <stdint.h>
#include "far.h"
#include "pc_layout.h"  // the FLAGS bits

// Register block handed to and back from an interrupt. ax..es in, everything and flags out.
struct Regs {
    union {
        uint16_t ax;
        struct {
            uint8_t al, ah;
        };
    };
    union {
        uint16_t bx;
        struct {
            uint8_t bl, bh;
        };
    };
    union {
        uint16_t cx;
        struct {
            uint8_t cl, ch;
        };
    };
    union {
        uint16_t dx;
        struct {
            uint8_t dl, dh;
        };
    };
    uint16_t si;
    uint16_t di;
    uint16_t ds;  // 0 on input means "the program's own data segment"
    uint16_t es;  // 0 on input means "the program's own data segment"
    uint16_t flags;
};

// INT n with the registers of r; r holds the registers and flags that came back.
// Carry is preset to 1 so a function that does nothing reads as failed.
template <uint8_t N>
void intCall(Regs& r);

// INT n with AX, BX and DX alone, for the services that take and give nothing else (DOS's
// memory calls, the EMS driver's): they come back changed as the service left them. Gives
// whether carry came back set (preset, as intCall does). Compiled in place, a few bytes each.
template <uint8_t N>
bool intCallAxBxDx(uint16_t& ax, uint16_t& bx, uint16_t& dx);

// INT n with AX and CX alone, for a service that takes nothing else and whose answer is
// not needed (the BIOS's AH=05h, a key into the keyboard's buffer). Compiled in place.
template <uint8_t N>
void intCallAxCx(uint16_t ax, uint16_t cx);

// INT n with AX alone, for the services that answer in ES:BX and change nothing else (DOS's
// vector, DTA, list of lists and InDOS address; the XMS driver's entry): gives ES:BX.
// Compiled in place, a few bytes each.
template <uint8_t N>
FarPtr intCallEsBx(uint16_t ax);

// The 16-bit offset, in the program's data segment, of an object of the program's own data:
// the DX or SI that goes with DS = 0 ("the program's own data segment") in a Regs.
uint16_t dataOffset(const void* p);

// Enters the far routine at target as if by an interrupt (pushf, call far): chaining
// to a saved handler, or raising a vector whose number is known only at run time.
void callFar(FarPtr target, Regs& r);
// Enters the far routine at target by a plain far call with AX and DX, as a driver entry that
// returns with RETF takes it (the XMS driver's); gives AX and BX as it returns them.
void callFarAxDx(FarPtr target, uint16_t& ax, uint16_t& bx, uint16_t dx);

#include "intcall_impl.h"  // body chosen by include path
