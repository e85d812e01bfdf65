// The PC model's BIOS, shared by its parts: the text screen (model_bios_video.cpp), the keyboard
// (model_bios_keyboard.cpp), and the timer, the disk and the BIOS's set-up (model_bios.cpp).
#pragma once
#include <stdint.h>
#include "platform/host/pcmodel.h"
#include "platform/pc_layout.h"

namespace modelbios {

inline uint8_t& bda8(PcModel& m, uint16_t off) { return m.at(farAt(BiosDataSegment, off)); }
inline uint16_t bda16(const PcModel& m, uint16_t off) { return m.word(farAt(BiosDataSegment, off)); }
inline void setBda16(PcModel& m, uint16_t off, uint16_t v) { m.setWord(farAt(BiosDataSegment, off), v); }

// The text screen of the mode set: its video segment, columns and rows.
struct Geometry {
    uint16_t segment;
    uint16_t columns;
    uint16_t rows;
};
Geometry geometry(const PcModel& m);
FarPtr cellAddress(const Geometry& g, uint16_t column0, uint16_t row0);

// INT 10h (model_bios_video.cpp); setMode as AH=00h AL=al.
void setMode(PcModel& m, uint8_t al);
void video(PcModel& m, Regs& r);

// INT 09h and INT 16h (model_bios_keyboard.cpp).
struct KeyWait {
    unsigned emptyPolls = 0;
};
void keyboardInterrupt(PcModel& m, Regs& r);
void keyService(PcModel& m, KeyWait& wait, Regs& r);
// Puts a key word (scan code << 8 | character) into the BIOS's ring; false when it is full.
bool ringPut(PcModel& m, uint16_t key);

}  // namespace modelbios
