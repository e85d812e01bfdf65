// The PC model's mouse driver on INT 33h: the functions a program and the pop-up use, its text pointer and its state.
#include <cstring>
#include <stdexcept>
#include "platform/host/pcmodel.h"
#include "platform/pc_layout.h"

namespace {

// Where the driver's code lies, as a driver loaded low.
constexpr uint16_t MouseDriverSegment = 0x0070;

// What AX=0016h saves: everything a program can set, the pointer and the cell under it.
struct DriverState {
    int16_t x = 320, y = 100;
    int16_t shown = -1;  // the pointer shows at 0, hidden below
    uint16_t minX = 0, maxX = 639, minY = 0, maxY = 199;
    uint16_t presses[2] = {}, pressX[2] = {}, pressY[2] = {};
    FarPtr handler;
    uint16_t handlerMask = 0;
    uint8_t page = 0;
    uint16_t textAnd = 0x77FF, textXor = 0x7700;
    bool drawn = false;  // the pointer is on the screen over the saved cell
    int16_t drawnX = 0, drawnY = 0;
    uint16_t under = 0;  // the cell as it was under the pointer
};

struct ModelMouse : PcModel::Part {
    PcModel& m;
    MouseSetup setup;
    DriverState s;
    bool wheelApi = false;           // AX=0011h turned it on; the resets turn it off
    int16_t wheel = 0;               // notches since the last AX=0003h, while wheelApi
    int16_t movedX = 0, movedY = 0;  // motion since the last AX=000Bh
    unsigned calls = 0;

    ModelMouse(PcModel& model, MouseSetup how) : m(model), setup(how) {}

    FarPtr cellOf(int16_t x, int16_t y) const {
        uint16_t pageBytes = m.word(farAt(BiosDataSegment, BdaPageSize));
        uint16_t segment = m.videoMode() == 7 ? 0xB000 : 0xB800;
        return farAt(segment, (uint16_t)(s.page * pageBytes + ((y / 8) * 80 + x / 8) * 2));
    }
    // The text pointer as DOSBox's driver draws it: the cell kept, its colours turned over.
    void undraw() {
        if (!s.drawn) return;
        m.setWord(cellOf(s.drawnX, s.drawnY), s.under);
        s.drawn = false;
    }
    void draw() {
        undraw();
        if (s.shown < 0) return;
        FarPtr at = cellOf(s.x, s.y);
        s.under = m.word(at);
        m.setWord(at, (uint16_t)((s.under & s.textAnd) ^ s.textXor));
        s.drawn = true;
        s.drawnX = s.x;
        s.drawnY = s.y;
    }
    void softwareReset() {
        undraw();
        s = DriverState{};
        wheelApi = false;
        wheel = 0;
    }
    int16_t clamp(int v, uint16_t lo, uint16_t hi) { return (int16_t)(v < lo ? lo : v > hi ? hi : v); }

    void call(Regs& r) {
        ++calls;
        switch (r.ax) {
        case 0x0000:
        case 0x0021:
            if (r.ax == 0x0021 && !setup.softwareReset) return;
            softwareReset();
            r.ax = 0xFFFF;
            r.bx = 2;
            return;
        case 0x0001:
            if (s.shown < 0) ++s.shown;
            draw();
            return;
        case 0x0002:
            undraw();
            --s.shown;
            return;
        case 0x0003:
            r.bx = 0;
            r.cx = (uint16_t)s.x;
            r.dx = (uint16_t)s.y;
            if (wheelApi) {
                r.bh = (uint8_t)(int8_t)wheel;
                wheel = 0;
            }
            return;
        case 0x0004:
            s.x = clamp(r.cx, s.minX, s.maxX);
            s.y = clamp(r.dx, s.minY, s.maxY);
            draw();
            return;
        case 0x0005:
            if (r.bx > 1) return;
            {
                uint16_t b = r.bx;
                r.bx = s.presses[b];
                r.cx = s.pressX[b];
                r.dx = s.pressY[b];
                s.presses[b] = 0;
            }
            return;
        case 0x0007:
        case 0x0008: {
            uint16_t lo = r.cx < r.dx ? r.cx : r.dx, hi = r.cx < r.dx ? r.dx : r.cx;
            if (r.ax == 0x0007) {
                s.minX = lo;
                s.maxX = hi;
            } else {
                s.minY = lo;
                s.maxY = hi;
            }
            s.x = clamp(s.x, s.minX, s.maxX);
            s.y = clamp(s.y, s.minY, s.maxY);
            draw();
            return;
        }
        case 0x000B:
            r.cx = (uint16_t)movedX;
            r.dx = (uint16_t)movedY;
            movedX = movedY = 0;
            return;
        case 0x000A:
            if (r.bx == 0) {
                s.textAnd = r.cx;
                s.textXor = r.dx;
            }
            return;
        case 0x000C:
            s.handlerMask = r.cx;
            s.handler = farAt(r.es, r.dx);
            return;
        case 0x0011:
            if (!setup.wheel) return;
            wheelApi = true;
            r.ax = 0x574D;
            r.cx = 1;
            return;
        case 0x0015: r.bx = setup.stateBytes; return;
        case 0x0016:
        case 0x0017: {
            if (setup.stateBytes < sizeof(DriverState)) throw std::logic_error("model mouse state too small");
            auto* buffer = static_cast<uint8_t*>(modelDataPointer(r.es, r.dx, setup.stateBytes));
            if (!buffer) throw std::runtime_error("INT 33h AX=0016h/0017h: no buffer at ES:DX");
            if (r.ax == 0x0016) {
                std::memset(buffer, 0, setup.stateBytes);
                std::memcpy(buffer, &s, sizeof s);
            } else {
                std::memcpy(&s, buffer, sizeof s);  // the pointer's cell as it was saved, not redrawn
            }
            return;
        }
        case 0x001D: s.page = r.bl; return;
        default: return;
        }
    }

    // A button pressed at a cell: the driver counts it and, if its mask asks for it, calls the
    // program's event handler (AX the event: 02h left pressed, 08h right pressed).
    void move(int column, int row) {
        int16_t x = clamp((column - 1) * 8, s.minX, s.maxX), y = clamp((row - 1) * 8, s.minY, s.maxY);
        movedX = (int16_t)(movedX + x - s.x);
        movedY = (int16_t)(movedY + y - s.y);
        s.x = x;
        s.y = y;
        draw();
    }
    void press(int button, int column, int row) {
        move(column, row);
        ++s.presses[button];
        s.pressX[button] = (uint16_t)s.x;
        s.pressY[button] = (uint16_t)s.y;
        uint16_t event = button == 0 ? 0x02 : 0x08;
        if ((s.handlerMask & event) && !farIsNull(s.handler)) {
            Regs h = {};
            h.ax = event;
            h.bx = (uint16_t)(button == 0 ? 1 : 2);
            h.cx = (uint16_t)s.x;
            h.dx = (uint16_t)s.y;
            m.callFar(s.handler, h);
        }
    }
};

ModelMouse& mouseOf(PcModel& m) {
    for (auto& part : m.parts)
        if (auto* mouse = dynamic_cast<ModelMouse*>(part.get())) return *mouse;
    throw std::logic_error("the PC model has no mouse driver");
}

}  // namespace

void PcModel::addMouse(MouseSetup setup) {
    auto part = std::make_unique<ModelMouse>(*this, setup);
    ModelMouse* mouse = part.get();
    parts.push_back(std::move(part));
    setVector(0x33, addRoutine(MouseDriverSegment, [mouse](Regs& r) { mouse->call(r); }));
}

void PcModel::mouseClick(int button, int column, int row) { mouseOf(*this).press(button, column, row); }
void PcModel::mouseMove(int column, int row) { mouseOf(*this).move(column, row); }

void PcModel::mouseWheel(int notches) {
    ModelMouse& mouse = mouseOf(*this);
    if (mouse.wheelApi) mouse.wheel = (int16_t)(mouse.wheel + notches);
}

PcModel::MouseView PcModel::mouse() {
    ModelMouse& mouse = mouseOf(*this);
    const DriverState& s = mouse.s;
    return MouseView{s.x,    s.y,    s.shown, s.handler, s.handlerMask,  s.minX,     s.maxX,
                     s.minY, s.maxY, s.page,  s.drawn,   mouse.wheelApi, mouse.calls};
}
