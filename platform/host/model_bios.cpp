// The PC model's BIOS and hardware: data area, text screen, keyboard, timer, disk.
#include <stdexcept>
#include "platform/host/pcmodel.h"
#include "platform/pc_layout.h"

namespace {

constexpr uint32_t TicksPerDay = 0x1800B0;

// Where the BIOS routines sit: the addresses of the PC/AT BIOS entry points.
constexpr FarPtr TimerEntry = farAt(0xF000, 0xFEA5);       // INT 08h
constexpr FarPtr KeyboardEntry = farAt(0xF000, 0xE987);    // INT 09h
constexpr FarPtr VideoEntry = farAt(0xF000, 0xF065);       // INT 10h
constexpr FarPtr DiskEntry = farAt(0xF000, 0xEC59);        // INT 13h
constexpr FarPtr KeysEntry = farAt(0xF000, 0xE82E);        // INT 16h
constexpr FarPtr MemorySizeEntry = farAt(0xF000, 0xF841);  // INT 12h
constexpr FarPtr DummyIret = farAt(0xF000, 0xFF53);        // INT 1Ch
constexpr FarPtr IdleIret = farAt(0xF000, 0xFF54);         // INT 28h until DOS takes it
constexpr FarPtr FloppyParameters = farAt(0xF000, 0xEFC7);

uint8_t& bda8(PcModel& m, uint16_t off) { return m.at(farAt(BiosDataSegment, off)); }
uint16_t bda16(const PcModel& m, uint16_t off) { return m.word(farAt(BiosDataSegment, off)); }
void setBda16(PcModel& m, uint16_t off, uint16_t v) { m.setWord(farAt(BiosDataSegment, off), v); }

uint16_t videoSegmentFor(uint8_t mode) { return (mode & 0x7F) == 7 ? 0xB000 : 0xB800; }
bool textMode(uint8_t mode) { return mode <= 3 || mode == 7; }

struct Geometry {
    uint16_t segment;
    uint16_t columns;
    uint16_t rows;
};

Geometry geometry(const PcModel& m) {
    uint8_t mode = m.mem[(BiosDataSegment << 4) + BdaVideoMode];
    uint16_t columns = bda16(m, BdaColumns);
    uint8_t rowsMinusOne = m.mem[(BiosDataSegment << 4) + BdaRowsMinusOne];
    // An MDA or CGA BIOS leaves 0040h:0084h at 0: such a screen has 25 rows.
    return Geometry{videoSegmentFor(mode), columns ? columns : (uint16_t)80,
                    (uint16_t)(rowsMinusOne ? rowsMinusOne + 1 : 25)};
}

FarPtr cellAddress(const Geometry& g, uint16_t column0, uint16_t row0) {
    return farAt(g.segment, (uint16_t)((row0 * g.columns + column0) * 2));
}

// --- INT 10h ---------------------------------------------------------------------------

void setMode(PcModel& m, uint8_t al) {
    uint8_t mode = al & 0x7F;
    bda8(m, BdaVideoMode) = mode;
    setBda16(m, BdaColumns, mode <= 1 ? 40 : 80);
    bda8(m, BdaRowsMinusOne) = 24;
    setBda16(m, BdaPageSize, mode <= 1 ? 0x0800 : 0x1000);
    setBda16(m, BdaPageStart, 0);
    for (uint16_t page = 0; page < 8; ++page) setBda16(m, BdaCursorPos + 2 * page, 0);
    setBda16(m, BdaCursorShape, mode == 7 ? 0x0B0C : 0x0607);
    bda8(m, BdaActivePage) = 0;
    setBda16(m, BdaCrtcPort, mode == 7 ? 0x03B4 : 0x03D4);
    bda8(m, BdaVideoFlags) = (uint8_t)((bda8(m, BdaVideoFlags) & 0x7F) | (al & 0x80));
    if (al & 0x80) return;  // bit 7: keep the video memory
    uint16_t segment = videoSegmentFor(mode);
    uint32_t bytes = mode == 7 ? 0x1000 : 0x8000;
    for (uint32_t i = 0; i < bytes; i += 2) {
        m.at((uint32_t)(segment << 4) + i) = textMode(mode) ? 0x20 : 0x00;
        m.at((uint32_t)(segment << 4) + i + 1) = textMode(mode) ? 0x07 : 0x00;
    }
}

// A cell of a page: the pages lie one page size (0040h:004Ch) apart in the video memory.
FarPtr pageCell(const PcModel& m, const Geometry& g, uint8_t page, uint16_t column0, uint16_t row0) {
    FarPtr cell = cellAddress(g, column0, row0);
    cell.offset = (uint16_t)(cell.offset + page * bda16(m, BdaPageSize));
    return cell;
}

// Moves rows 2..n of a page up one; the bottom row blank in the given attribute.
void scrollUp(PcModel& m, const Geometry& g, uint8_t page, uint8_t attribute) {
    for (uint16_t row = 1; row < g.rows; ++row)
        for (uint16_t col = 0; col < g.columns; ++col)
            m.setWord(pageCell(m, g, page, col, row - 1), m.word(pageCell(m, g, page, col, row)));
    for (uint16_t col = 0; col < g.columns; ++col)
        m.setWord(pageCell(m, g, page, col, g.rows - 1), (uint16_t)(0x20 | attribute << 8));
}

// AH=0Eh on the displayed page, with its cursor, as the IBM BIOS does whatever BH holds: the
// control characters act, others are written keeping the attribute.
void teletype(PcModel& m, uint8_t ch) {
    Geometry g = geometry(m);
    uint8_t page = bda8(m, BdaActivePage) & 7;
    uint16_t cursor = (uint16_t)(BdaCursorPos + 2 * page);
    uint8_t col = bda8(m, cursor), row = bda8(m, (uint16_t)(cursor + 1));
    switch (ch) {
    case 0x07: ++m.bells; return;
    case 0x08:
        if (col > 0) --col;
        break;
    case 0x0D: col = 0; break;
    case 0x0A: ++row; break;
    default:
        m.at(pageCell(m, g, page, col, row)) = ch;
        if (++col >= g.columns) {
            col = 0;
            ++row;
        }
        break;
    }
    if (row >= g.rows) {
        // The new bottom row takes the attribute of the cell the cursor leaves.
        uint8_t attribute = m.at(farLinear(pageCell(m, g, page, col, (uint16_t)(g.rows - 1))) + 1);
        scrollUp(m, g, page, attribute);
        row = (uint8_t)(g.rows - 1);
    }
    bda8(m, cursor) = col;
    bda8(m, (uint16_t)(cursor + 1)) = row;
}

// AH=05h: shows another page; the BIOS keeps its number and where it starts (0040h:004Eh).
// An 80-column colour text mode has 8 pages of 4000 bytes, mode 7 only one.
void selectPage(PcModel& m, uint8_t page) {
    uint8_t mode = bda8(m, BdaVideoMode);
    if (!textMode(mode) || page >= (mode == 7 ? 1 : 8)) return;
    bda8(m, BdaActivePage) = page;
    setBda16(m, BdaPageStart, (uint16_t)(page * bda16(m, BdaPageSize)));
}

void video(PcModel& m, Regs& r) {
    uint8_t page = r.bh & 7;
    switch (r.ah) {
    case 0x00: setMode(m, r.al); break;
    case 0x01: setBda16(m, BdaCursorShape, r.cx); break;
    case 0x02: setBda16(m, BdaCursorPos + 2 * page, r.dx); break;
    case 0x03:
        r.dx = bda16(m, BdaCursorPos + 2 * page);
        r.cx = bda16(m, BdaCursorShape);
        break;
    case 0x05: selectPage(m, r.al); break;
    case 0x08: {
        uint16_t pos = bda16(m, BdaCursorPos + 2 * page);
        r.ax = m.word(pageCell(m, geometry(m), page, pos & 0xFF, pos >> 8));
        break;
    }
    case 0x0E: teletype(m, r.al); break;
    case 0x0F:
        r.al = (uint8_t)(bda8(m, BdaVideoMode) | (bda8(m, BdaVideoFlags) & 0x80));  // as a VGA does
        r.ah = (uint8_t)bda16(m, BdaColumns);
        r.bh = bda8(m, BdaActivePage);
        break;
    default: break;  // the pop-up needs no other video function
    }
}

// --- Keyboard: INT 09h and INT 16h -----------------------------------------------------

// What one key gives, by the shift keys held: ScanCode << 8 | ASCII; 0 gives nothing.
struct KeyCodes {
    uint16_t normal, shift, ctrl, alt;
};

KeyCodes keyCodes(uint8_t scan) {
    static const char* const letterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t letterRowStart[] = {0x10, 0x1E, 0x2C};
    for (int i = 0; i < 3; ++i) {
        int n = (int)std::char_traits<char>::length(letterRows[i]);
        if (scan >= letterRowStart[i] && scan < letterRowStart[i] + n) {
            uint8_t c = (uint8_t)letterRows[i][scan - letterRowStart[i]];
            uint16_t s = (uint16_t)(scan << 8);
            return KeyCodes{(uint16_t)(s | c), (uint16_t)(s | (c - 0x20)), (uint16_t)(s | (c - 0x60)), s};
        }
    }
    if (scan >= 0x3B && scan <= 0x44) {  // F1..F10
        uint8_t i = (uint8_t)(scan - 0x3B);
        return KeyCodes{(uint16_t)(scan << 8), (uint16_t)((0x54 + i) << 8), (uint16_t)((0x5E + i) << 8),
                        (uint16_t)((0x68 + i) << 8)};
    }
    switch (scan) {
    case 0x01: return {0x011B, 0x011B, 0x011B, 0x0100};
    case 0x02: return {0x0231, 0x0221, 0x0000, 0x7800};
    case 0x03: return {0x0332, 0x0340, 0x0300, 0x7900};
    case 0x04: return {0x0433, 0x0423, 0x0000, 0x7A00};
    case 0x05: return {0x0534, 0x0524, 0x0000, 0x7B00};
    case 0x06: return {0x0635, 0x0625, 0x0000, 0x7C00};
    case 0x07: return {0x0736, 0x075E, 0x071E, 0x7D00};
    case 0x08: return {0x0837, 0x0826, 0x0000, 0x7E00};
    case 0x09: return {0x0938, 0x092A, 0x0000, 0x7F00};
    case 0x0A: return {0x0A39, 0x0A28, 0x0000, 0x8000};
    case 0x0B: return {0x0B30, 0x0B29, 0x0000, 0x8100};
    case 0x0C: return {0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
    case 0x0D: return {0x0D3D, 0x0D2B, 0x0000, 0x8300};
    case 0x0E: return {0x0E08, 0x0E08, 0x0E7F, 0x0E00};
    case 0x0F: return {0x0F09, 0x0F00, 0x9400, 0xA500};
    case 0x1A: return {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00};
    case 0x1B: return {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00};
    case 0x1C: return {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
    case 0x27: return {0x273B, 0x273A, 0x0000, 0x2700};
    case 0x28: return {0x2827, 0x2822, 0x0000, 0x2800};
    case 0x29: return {0x2960, 0x297E, 0x0000, 0x2900};
    case 0x2B: return {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00};
    case 0x33: return {0x332C, 0x333C, 0x0000, 0x3300};
    case 0x34: return {0x342E, 0x343E, 0x0000, 0x3400};
    case 0x35: return {0x352F, 0x353F, 0x0000, 0x3500};
    case 0x37: return {0x372A, 0x372A, 0x9600, 0x3700};
    case 0x39: return {0x3920, 0x3920, 0x3920, 0x3920};
    // The keypad: Shift (or Num Lock) gives the digit.
    case 0x47: return {0x4700, 0x4737, 0x7700, 0x0000};
    case 0x48: return {0x4800, 0x4838, 0x8D00, 0x0000};
    case 0x49: return {0x4900, 0x4939, 0x8400, 0x0000};
    case 0x4A: return {0x4A2D, 0x4A2D, 0x8E00, 0x4A00};
    case 0x4B: return {0x4B00, 0x4B34, 0x7300, 0x0000};
    case 0x4C: return {0x4C00, 0x4C35, 0x8F00, 0x0000};
    case 0x4D: return {0x4D00, 0x4D36, 0x7400, 0x0000};
    case 0x4E: return {0x4E2B, 0x4E2B, 0x9000, 0x4E00};
    case 0x4F: return {0x4F00, 0x4F31, 0x7500, 0x0000};
    case 0x50: return {0x5000, 0x5032, 0x9100, 0x0000};
    case 0x51: return {0x5100, 0x5133, 0x7600, 0x0000};
    case 0x52: return {0x5200, 0x5230, 0x9200, 0x0000};
    case 0x53: return {0x5300, 0x532E, 0x9300, 0x0000};
    case 0x57: return {0x8500, 0x8700, 0x8900, 0x8B00};
    case 0x58: return {0x8600, 0x8800, 0x8A00, 0x8C00};
    default: return {0, 0, 0, 0};
    }
}

bool isLetterScan(uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}
bool isKeypadScan(uint8_t scan) { return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E; }

// The key an E0h-prefixed make code gives: the grey keys beside the keypad keep E0h as their
// ASCII byte (AH=10h shows it, AH=00h turns it into 0), Alt gives the codes from 97h on.
uint16_t greyKey(uint8_t scan, uint8_t shift) {
    if (scan == 0x1C) return (shift & BiosAlt) ? 0xA600 : (shift & BiosCtrl) ? 0xE00A : 0xE00D;
    if (scan == 0x35) return (shift & BiosAlt) ? 0xA400 : (shift & BiosCtrl) ? 0x9500 : 0xE02F;
    if (!isKeypadScan(scan) || scan == 0x4C) return 0;
    KeyCodes k = keyCodes(scan);
    if (shift & BiosAlt) return (uint16_t)((scan + 0x50) << 8);
    if (shift & BiosCtrl) return (uint16_t)((k.ctrl & 0xFF00) | 0xE0);
    return (uint16_t)((scan << 8) | 0xE0);
}

uint16_t translate(uint8_t scan, uint8_t shift) {
    KeyCodes k = keyCodes(scan);
    if (shift & BiosAlt) return k.alt;
    if (shift & BiosCtrl) return k.ctrl;
    bool shifted = (shift & 0x03) != 0;
    if (isLetterScan(scan) && (shift & 0x40)) shifted = !shifted;  // Caps Lock
    if (isKeypadScan(scan) && (shift & 0x20)) shifted = !shifted;  // Num Lock
    return shifted ? k.shift : k.normal;
}

bool ringPut(PcModel& m, uint16_t key) {
    uint16_t tail = bda16(m, BdaKeyTail);
    uint16_t next = (uint16_t)(tail + 2);
    if (next >= bda16(m, BdaRingEnd)) next = bda16(m, BdaRingStart);
    if (next == bda16(m, BdaKeyHead)) return false;  // full: the BIOS drops the key
    setBda16(m, tail, key);
    setBda16(m, BdaKeyTail, next);
    return true;
}

bool ringEmpty(const PcModel& m) { return bda16(m, BdaKeyHead) == bda16(m, BdaKeyTail); }

uint16_t ringTake(PcModel& m) {
    uint16_t head = bda16(m, BdaKeyHead);
    uint16_t key = bda16(m, head);
    uint16_t next = (uint16_t)(head + 2);
    if (next >= bda16(m, BdaRingEnd)) next = bda16(m, BdaRingStart);
    setBda16(m, BdaKeyHead, next);
    return key;
}

void keyboardInterrupt(PcModel& m, Regs&) {
    uint8_t code = m.portIn(PortKeyboardData);
    uint8_t& shift = bda8(m, BdaShiftState);
    uint8_t& held = bda8(m, BdaShiftState2);
    uint8_t& flags3 = bda8(m, BdaKeyboardFlags3);
    bool grey = (flags3 & 0x02) != 0;
    flags3 &= (uint8_t)~0x02;
    if (code == 0xE0) {
        flags3 |= 0x02;
    } else {
        bool release = (code & 0x80) != 0;
        uint8_t scan = code & 0x7F;
        auto hold = [&](uint8_t bit) { shift = release ? (uint8_t)(shift & ~bit) : (uint8_t)(shift | bit); };
        auto toggle = [&](uint8_t bit) {
            // A lock toggles on the make code only, not on the typematic repeats.
            if (release) {
                held &= (uint8_t)~bit;
                return;
            }
            if (!(held & bit)) shift ^= bit;
            held |= bit;
        };
        switch (scan) {
        case 0x2A:
            if (!grey) hold(0x02);
            break;  // E0h 2Ah is the grey keys' fake Shift
        case 0x36:
            if (!grey) hold(0x01);
            break;
        case 0x1D: hold(BiosCtrl); break;
        case 0x38: hold(BiosAlt); break;
        case 0x3A: toggle(0x40); break;
        case 0x45: toggle(0x20); break;
        case 0x46: toggle(0x10); break;
        default:
            if (!release) {
                if (scan == 0x52 && !(shift & (BiosAlt | BiosCtrl))) shift ^= 0x80;  // Insert
                uint16_t key = grey ? greyKey(scan, shift) : translate(scan, shift);
                if (key != 0) ringPut(m, key);
            }
            break;
        }
    }
    m.portOut(PortPicCommand, PicEndOfInterrupt);
}

// Keys of the 101-key keyboard that INT 16h AH=00h/01h do not know: an 83-key BIOS never
// made them, so the old functions skip them.
bool extendedOnly(uint16_t key) {
    uint8_t al = key & 0xFF, ah = key >> 8;
    if (al != 0) return false;
    if (ah >= 0x85) return true;
    switch (ah) {
    case 0x01:
    case 0x0E:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2B:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x37:
    case 0x4A:
    case 0x4C:
    case 0x4E: return true;
    default: return false;
    }
}

// The old functions see the grey keys as their keypad twins.
uint16_t oldStyle(uint16_t key) {
    uint8_t al = key & 0xFF, ah = key >> 8;
    if (al == 0xE0 && ah != 0) al = 0;
    if (ah == 0xE0) ah = (al == 0x0D || al == 0x0A) ? 0x1C : 0x35;
    return (uint16_t)(ah << 8 | al);
}

struct KeyWait {
    unsigned emptyPolls = 0;
};

// Before INT 16h looks at an empty ring, a key the test scripted for later is typed.
void feedPending(PcModel& m) {
    if (ringEmpty(m) && !m.pendingKeys.empty()) {
        uint16_t key = m.pendingKeys.front();
        m.pendingKeys.pop_front();
        ringPut(m, key);
    }
}

void keyService(PcModel& m, KeyWait& wait, Regs& r) {
    bool old = r.ah < 0x10;
    switch (r.ah) {
    case 0x00:
    case 0x10:
    case 0x01:
    case 0x11: {
        bool peek = (r.ah & 0x0F) == 0x01;
        if (peek && m.keyPollHook) m.keyPollHook();
        for (;;) {
            feedPending(m);
            if (old)
                while (!ringEmpty(m) && extendedOnly(m.word(farAt(BiosDataSegment, bda16(m, BdaKeyHead))))) ringTake(m);
            if (!ringEmpty(m)) break;
            if (!peek) throw std::runtime_error("INT 16h waits for a key that will never be typed");
            if (++wait.emptyPolls >= m.keyPollLimit)
                throw std::runtime_error("INT 16h polled too often without a key being typed");
            r.flags |= FlagZero;
            return;
        }
        wait.emptyPolls = 0;
        uint16_t key = peek ? m.word(farAt(BiosDataSegment, bda16(m, BdaKeyHead))) : ringTake(m);
        r.ax = old ? oldStyle(key) : key;
        r.flags &= (uint16_t)~FlagZero;
        return;
    }
    case 0x02: r.al = bda8(m, BdaShiftState); return;
    case 0x12:
        r.al = bda8(m, BdaShiftState);
        r.ah = (uint8_t)((bda8(m, BdaShiftState2) & 0x73) | (bda8(m, BdaShiftState) & BiosCtrl ? 0x01 : 0) |
                         (bda8(m, BdaShiftState) & BiosAlt ? 0x02 : 0));
        return;
    case 0x05: r.al = ringPut(m, r.cx) ? 0 : 1; return;
    default: return;
    }
}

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
    // INT 12h: the KB of conventional memory, 0040h:0013h.
    setBda16(m, BdaMemoryKb, 640);
    m.setRoutine(MemorySizeEntry, [pm](Regs& r) { r.ax = bda16(*pm, BdaMemoryKb); });
    m.setRoutine(DummyIret, [](Regs&) {});
    m.setRoutine(IdleIret, [](Regs&) {});
    m.setVector(0x08, TimerEntry);
    m.setVector(0x09, KeyboardEntry);
    m.setVector(0x10, VideoEntry);
    m.setVector(0x12, MemorySizeEntry);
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

void PcModel::pressScan(uint8_t scan) {
    port60 = scan;
    picInService |= 0x02;
    Regs r{};
    raise(0x09, r);
}

namespace {
void pressWith(PcModel& m, uint8_t scan, uint8_t shiftKeys, bool grey) {
    static const uint8_t shiftScans[][2] = {{BiosShift, 0x2A}, {BiosCtrl, 0x1D}, {BiosAlt, 0x38}};
    for (auto& s : shiftScans)
        if (shiftKeys & s[0]) m.pressScan(s[1]);
    if (grey) m.pressScan(0xE0);
    m.pressScan(scan);
    if (grey) m.pressScan(0xE0);
    m.pressScan((uint8_t)(scan | 0x80));
    for (int i = 2; i >= 0; --i)
        if (shiftKeys & shiftScans[i][0]) m.pressScan((uint8_t)(shiftScans[i][1] | 0x80));
}
}  // namespace

void PcModel::pressKey(uint8_t scan, uint8_t shiftKeys) { pressWith(*this, scan, shiftKeys, false); }
void PcModel::pressGreyKey(uint8_t scan, uint8_t shiftKeys) { pressWith(*this, scan, shiftKeys, true); }

void PcModel::typeKeys(const std::string& text) {
    for (unsigned char c : text) {
        bool found = false;
        for (uint16_t scan = 0x01; scan <= 0x39 && !found; ++scan) {
            KeyCodes k = keyCodes((uint8_t)scan);
            if ((k.normal & 0xFF) == c && k.normal != 0) {
                pressKey((uint8_t)scan);
                found = true;
            } else if ((k.shift & 0xFF) == c && k.shift != 0) {
                pressKey((uint8_t)scan, BiosShift);
                found = true;
            }
        }
        if (!found) throw std::invalid_argument("typeKeys: no US key gives this character");
    }
}

bool PcModel::queueKey(uint8_t ascii, uint8_t scan) { return ringPut(*this, (uint16_t)(scan << 8 | ascii)); }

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

void PcModel::setVideoMode(uint8_t mode, uint8_t rows) {
    Regs r{};
    r.ah = 0x00;
    r.al = mode;
    raise(0x10, r);
    if (rows != 25) {
        bda8(*this, BdaRowsMinusOne) = (uint8_t)(rows - 1);
        setBda16(*this, BdaPageSize, (uint16_t)((bda16(*this, BdaColumns) * rows * 2 + 0xFF) & 0xFF00));
    }
}

uint8_t PcModel::videoMode() const { return mem[(BiosDataSegment << 4) + BdaVideoMode]; }

uint8_t PcModel::cellChar(int column, int row) const {
    Geometry g = geometry(*this);
    return mem[farLinear(cellAddress(g, (uint16_t)(column - 1), (uint16_t)(row - 1)))];
}

uint8_t PcModel::cellAttr(int column, int row) const {
    Geometry g = geometry(*this);
    return mem[farLinear(cellAddress(g, (uint16_t)(column - 1), (uint16_t)(row - 1))) + 1];
}

std::string PcModel::screenLine(int row) const {
    std::string line;
    for (int col = 1; col <= 80; ++col) line += (char)cellChar(col, row);
    return line;
}

std::string PcModel::screenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) {
        if (row > 1) text += '\n';
        text += screenLine(row);
    }
    return text;
}

std::string PcModel::screenAttrs() const {
    std::string marks;
    for (int row = 1; row <= 25; ++row) {
        if (row > 1) marks += '\n';
        for (int col = 1; col <= 80; ++col) {
            uint8_t a = cellAttr(col, row);
            marks += a == 0x07 ? '.' : a == 0x0F ? '#' : a == 0x70 ? '=' : '?';
        }
    }
    return marks;
}

void PcModel::putText(int column, int row, const std::string& text, uint8_t attribute) {
    Geometry g = geometry(*this);
    for (size_t i = 0; i < text.size(); ++i) {
        FarPtr cell = cellAddress(g, (uint16_t)(column - 1 + i), (uint16_t)(row - 1));
        setWord(cell, (uint16_t)((uint8_t)text[i] | attribute << 8));
    }
}

int PcModel::cursorColumn(int page) const { return mem[(BiosDataSegment << 4) + BdaCursorPos + 2 * page] + 1; }
int PcModel::cursorRow(int page) const { return mem[(BiosDataSegment << 4) + BdaCursorPos + 2 * page + 1] + 1; }

void PcModel::showPage(uint8_t page) {
    Regs r{};
    r.ah = 0x05;
    r.al = page;
    raise(0x10, r);
}

void PcModel::setCursor(int column, int row) {
    setWord(farAt(BiosDataSegment, BdaCursorPos), (uint16_t)((row - 1) << 8 | (column - 1)));
}

uint16_t PcModel::cursorShape() const { return word(farAt(BiosDataSegment, BdaCursorShape)); }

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
