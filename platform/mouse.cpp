// The mouse through INT 33h: the driver found without a reset, its state kept for the interrupted program.
#include "platform/mouse.h"
#include "platform/far.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "platform/platform_state.h"
#include "platform/program_access.h"
#include "platform/screen.h"
#include "platform/startup_only.h"

namespace {

constexpr uint8_t IretOpcode = 0xCF;
// AX=0011h's answer when the driver counts the wheel: 'WM'.
constexpr uint16_t WheelSignature = 0x574D;
// A text screen's cells are 8 by 8 of the driver's coordinates: 640 by 200 for 80 by 25.
constexpr uint16_t CellUnits = 8;

// One call of the driver, entered through its vector as INT 33h enters it (pushf, call far:
// the one gateway, without an INT 33h of its own). CX is 0 and ES the program's own segment in
// every call the pop-up makes; the registers that came back stay until the next call.
const Regs& mouseCall(uint16_t ax, uint16_t bx, uint16_t dx) {
    static Regs r;
    r = Regs{};
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    callFar(platformState().mouse.driver, r);
    return r;
}

[[gnu::noinline]] const Regs& mouseCall(uint16_t ax) { return mouseCall(ax, 0, 0); }

}  // namespace

StartupOnly FarPtr mouseDriver() {
    FarPtr driver = farAt(peek16(farAt(0, VectorMouse * 4 + 2)), peek16(farAt(0, VectorMouse * 4)));
    return farIsNull(driver) || peek8(driver) == IretOpcode ? FarPtr{} : driver;
}

bool mouseBegin(uint8_t* saveArea) {
    MouseState& m = platformState().mouse;
    // INT 33h leads to the copy's hook over the driver that was there as it went resident, or
    // where no driver was (the pop-up is not given the mouse then) to nothing that answers
    // AX=0015h.
    m.driver = farAt(peek16(farAt(0, VectorMouse * 4 + 2)), peek16(farAt(0, VectorMouse * 4)));
    if (farIsNull(m.driver)) return false;
    // AX=0015h: BX the bytes of the driver's state; one that does not know it leaves BX 0.
    uint16_t bytes = mouseCall(0x0015).bx;
    if ((uint16_t)(bytes - 1) >= MouseSaveBytes) return false;
    // AX=0016h saves the state at ES:DX; many drivers also want its size in BX, which the
    // original interface does not ask for (AX=0017h likewise).
    m.savedBytes = bytes;
    m.saved = saveArea;
    mouseCall(0x0016, bytes, dataOffset(saveArea));
    // The software reset (AX=0021h answers FFFFh) hides the pointer and takes away the
    // program's event handler, which must not be called while the pop-up runs. A driver
    // without it gets the pointer hidden (AX=0002h) and an event mask of 0 (AX=000Ch CX=0).
    // Then the pointer on the pop-up's 25 rows (AX=0007h, AX=0008h: CX lowest, DX highest),
    // and the presses counted before the pop-up taken away (AX=0005h, each button).
    // Then the text page the pointer is drawn on (AX=001Dh), the motion before the pop-up taken
    // away (AX=000Bh: it is not the pop-up's) and the wheel asked for last (AX=0011h).
    if (mouseCall(0x0021).ax != 0xFFFF) mouseCall(0x0002);
    static struct {
        uint8_t ax, bx;
        uint16_t dx;
    } calls[] = {{0x0C, 0, 0},
                 {0x07, 0, ScreenColumns * CellUnits - 1},
                 {0x08, 0, ScreenRows * CellUnits - 1},
                 {0x05, 0, 0},
                 {0x05, 1, 0},
                 {0x1D, 0, 0},
                 {0x0B, 0, 0},
                 {0x11, 0, 0}};
    calls[5].bx = platformState().screen.page;
    const Regs* last = nullptr;
    for (const auto& c : calls) last = &mouseCall(c.ax, c.bx, c.dx);
    m.wheel = last->ax == WheelSignature;
    m.shown = false;
    m.pointer = false;
    m.present = true;
    return true;
}

void mouseEnd() {
    MouseState& m = platformState().mouse;
    if (!m.present) return;
    m.present = false;
    // The pointer is off already: readKey hides it before it gives a key. The reset first: it
    // ends what the pop-up turned on that the saved state may not hold (the wheel's count in
    // AX=0003h's BH, which a program that never asked would misread).
    mouseCall(0x0021);
    mouseCall(0x0017, m.savedBytes, dataOffset(m.saved));
}

void mouseHide() {
    MouseState& m = platformState().mouse;
    if (!m.pointer) return;
    mouseCall(0x0002);
    m.pointer = false;
}

KeyCode mousePoll() {
    MouseState& m = platformState().mouse;
    if (!m.present) return 0;
    // The pointer shows from the first move or press of this pop-up (AX=000Bh: CX, DX the
    // motion since the last call), so that the text under its first place, in the middle of
    // the screen, stays as it is drawn for a user of the keys.
    // The pointer is on while readKey waits and the mouse has been used in this pop-up.
    if (!m.shown) {
        const Regs& moved = mouseCall(0x000B);
        m.shown = (moved.cx | moved.dx) != 0;
    }
    if (m.shown && !m.pointer) {
        mouseCall(0x0001);
        m.pointer = true;
    }
    // AX=0005h BX=1: the right button's presses since the last call; BX=0: the left's, CX and
    // DX where the last was.
    KeyCode key = KeyMouseBack;
    if (mouseCall(0x0005, 1, 0).bx == 0) {
        const Regs& r = mouseCall(0x0005);
        key = 0;
        if (r.bx != 0) {
            m.column = (uint8_t)(r.cx / CellUnits + 1);
            m.row = (uint8_t)(r.dx / CellUnits + 1);
            key = m.row == 1            ? (m.column <= ScreenColumns / 2 ? KeyPgUp : KeyPgDn)
                  : m.row == ScreenRows ? KeyMouseBack
                                        : KeyMouseClick;
        }
    }
    if (key != 0) {
        m.shown = true;
        return key;
    }
    // AX=0003h BH: the wheel's notches since the last call, positive towards the user.
    if (!m.wheel) return 0;
    int8_t notches = (int8_t)mouseCall(0x0003).bh;
    if (notches == 0) return 0;
    return notches > 0 ? KeyWheelDown : KeyWheelUp;
}
