// The PC model's BIOS, keyboard: INT 09h (scan codes to key words in the ring), INT 16h, and the test side's keys.
#include <stdexcept>
#include "platform/host/model_bios.h"

namespace modelbios {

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

}  // namespace modelbios

using namespace modelbios;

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
