// The PC model's BIOS and hardware: the entry points, the timer, the disk, the ports, and the BIOS's set-up.
#include "platform/host/model_bios.h"

namespace modelbios {
namespace {

constexpr uint32_t TicksPerDay = 0x1800B0;

// Where the BIOS routines sit: the addresses of the PC/AT BIOS entry points.
constexpr FarPtr TimerEntry = farAt(0xF000, 0xFEA5);     // INT 08h
constexpr FarPtr KeyboardEntry = farAt(0xF000, 0xE987);  // INT 09h
constexpr FarPtr VideoEntry = farAt(0xF000, 0xF065);     // INT 10h
constexpr FarPtr DiskEntry = farAt(0xF000, 0xEC59);      // INT 13h
constexpr FarPtr KeysEntry = farAt(0xF000, 0xE82E);      // INT 16h
constexpr FarPtr DummyIret = farAt(0xF000, 0xFF53);      // INT 1Ch
constexpr FarPtr IdleIret = farAt(0xF000, 0xFF54);       // INT 28h until DOS takes it
constexpr FarPtr FloppyParameters = farAt(0xF000, 0xEFC7);

// --- Timer and disk --------------------------------------------------------------------

void timerInterrupt(PcModel& m, Regs&) {
    FarPtr ticks = farAt(BiosDataSegment, BdaTicks);
    uint32_t t = (uint32_t)m.word(ticks) | (uint32_t)m.word(farAt(BiosDataSegment, BdaTicks + 2)) << 16;
    if (++t >= TicksPerDay) {
        t = 0;
        bda8(m, BdaMidnight) = 1;
    }
    m.setWord(ticks, (uint16_t)t);
    m.setWord(farAt(BiosDataSegment, BdaTicks + 2), (uint16_t)(t >> 16));
    Regs user{};
    m.raise(0x1C, user);  // the user tick, before the end of interrupt
    m.portOut(PortPicCommand, PicEndOfInterrupt);
}

void diskService(PcModel& m, Regs& r) {
    ++m.diskCalls;
    if (m.diskHook) {
        m.diskHook(r);
        return;
    }
    if (r.ah == 0x08) {  // drive parameters: one 1.44 MB drive
        r.bx = 0x0004;
        r.cx = 0x4F12;
        r.dx = 0x0101;
        r.es = FloppyParameters.segment;
        r.di = FloppyParameters.offset;
    }
    r.ah = 0;
    r.flags &= (uint16_t)~FlagCarry;
}

struct BiosPart : PcModel::Part {
    KeyWait keyWait;
};

}  // namespace
}  // namespace modelbios

using namespace modelbios;

void installModelBios(PcModel& m) {
    auto part = std::make_unique<BiosPart>();
    BiosPart* bios = part.get();
    m.parts.push_back(std::move(part));

    setBda16(m, BdaEquipment, 0x0021);  // a floppy drive, 80x25 colour
    setBda16(m, BdaKeyHead, BdaKeyRing);
    setBda16(m, BdaKeyTail, BdaKeyRing);
    setBda16(m, BdaRingStart, BdaKeyRing);
    setBda16(m, BdaRingEnd, BdaKeyRingEnd);
    bda8(m, BdaKeyboardFlags3) = 0x10;
    setMode(m, 0x03);

    PcModel* pm = &m;
    m.setRoutine(TimerEntry, [pm](Regs& r) { timerInterrupt(*pm, r); });
    m.setRoutine(KeyboardEntry, [pm](Regs& r) { keyboardInterrupt(*pm, r); });
    m.setRoutine(VideoEntry, [pm](Regs& r) { video(*pm, r); });
    m.setRoutine(DiskEntry, [pm](Regs& r) { diskService(*pm, r); });
    m.setRoutine(KeysEntry, [pm, bios](Regs& r) { keyService(*pm, bios->keyWait, r); });
    setBda16(m, BdaMemoryKb, 640);  // conventional memory, as INT 12h gives it
    m.setRoutine(DummyIret, [](Regs&) {});
    m.setRoutine(IdleIret, [](Regs&) {});
    m.setVector(0x08, TimerEntry);
    m.setVector(0x09, KeyboardEntry);
    m.setVector(0x10, VideoEntry);
    m.setVector(0x13, DiskEntry);
    m.setVector(0x16, KeysEntry);
    m.setVector(0x1C, DummyIret);
    m.setVector(0x28, IdleIret);

    m.portIn = [pm](uint16_t port) -> uint8_t {
        switch (port) {
        case PortKeyboardData: return pm->port60;
        case PortKeyboardControl: return pm->port61;
        case PortPicCommand: return pm->picReadsInService ? pm->picInService : 0;
        default: return 0xFF;
        }
    };
    m.portOut = [pm](uint16_t port, uint8_t v) {
        pm->portWrites.emplace_back(port, v);
        if (port == PortKeyboardControl) pm->port61 = v;
        if (port == PortPicCommand && v == PicEndOfInterrupt) pm->picInService &= (uint8_t)(pm->picInService - 1);
        if (port == PortPicCommand && (v == PicReadRequest || v == PicReadInService))
            pm->picReadsInService = v == PicReadInService;
    };
}

// --- The test side ---------------------------------------------------------------------

void PcModel::tick(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        picInService |= 0x01;
        Regs r{};
        raise(0x08, r);
    }
}

uint32_t PcModel::ticks() const {
    return (uint32_t)word(farAt(BiosDataSegment, BdaTicks)) | (uint32_t)word(farAt(BiosDataSegment, BdaTicks + 2))
                                                                  << 16;
}

std::vector<uint8_t> PcModel::portWritesTo(uint16_t port) const {
    std::vector<uint8_t> bytes;
    for (auto& w : portWrites)
        if (w.first == port) bytes.push_back(w.second);
    return bytes;
}

unsigned PcModel::eoiCount() const {
    unsigned n = 0;
    for (auto& w : portWrites)
        if (w.first == PortPicCommand && w.second == PicEndOfInterrupt) ++n;
    return n;
}
