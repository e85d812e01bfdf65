// The interrupt entry stubs of platform/dos/isr.S run out of the built tavik.elf on the emulated 386, against the PC model's routines of platform/host/model_isr.cpp, on the same scripted calls.
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "bench/profile/machine.h"
#include "bench/profile/symbols.h"
#include "platform/host/pcmodel.h"
#include "platform/isr.h"
#include "program.h"
// IsrState's offsets as the DOS build wrote them (build/dos/asm_offsets.h).
#include "asm_offsets.h"

namespace {

// One call of an entry, and what the handlers around it do: the previous handler (the BIOS's or
// DOS's) gives back AX and the carry, and may leave the DOS count raised (a program ended
// inside a counted call); the keyboard body takes the key or not. A paste may be being typed,
// with a key in the BIOS's buffer or none, and the keyboard's port give a scan code.
struct Call {
    const char* what;
    Handler entry;
    uint16_t ax;
    bool carryIn;
    bool callerOnOwnStack;
    uint16_t popupPending, dosBusy, diskBusy;  // before the call
    uint16_t chainAx;
    bool chainCarry;
    uint16_t chainRaisesDosBusy;
    uint16_t keyboardTakes;
    uint16_t pasteActive = 0;
    bool keyWaiting = false;
    uint8_t port60 = 0;
    bool answeredAtOnce = false;  // nothing runs: the stub returns by itself
};

// What the caller and the state show afterwards, and what ran in which order with which counts.
struct Outcome {
    std::vector<std::string> events;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool carry = false;
    uint16_t dosBusy = 0, diskBusy = 0, emsBusy = 0, capturedCarry = 0, pasteActive = 0, mouseBusy = 0;
    bool keyWaiting = false;
    bool operator==(const Outcome& o) const {
        return events == o.events && ax == o.ax && bx == o.bx && cx == o.cx && dx == o.dx && carry == o.carry &&
               dosBusy == o.dosBusy && diskBusy == o.diskBusy && emsBusy == o.emsBusy &&
               capturedCarry == o.capturedCarry && pasteActive == o.pasteActive && mouseBusy == o.mouseBusy &&
               keyWaiting == o.keyWaiting;
    }
};

std::ostream& operator<<(std::ostream& o, const Outcome& c) {
    for (const std::string& e : c.events) o << e << "; ";
    return o << "AX " << std::hex << c.ax << " BX " << c.bx << " CX " << c.cx << " DX " << c.dx << std::dec << " carry "
             << c.carry << ", dosBusy " << c.dosBusy << ", diskBusy " << c.diskBusy << ", emsBusy " << c.emsBusy
             << ", captured carry " << c.capturedCarry << ", paste " << c.pasteActive << ", mouseBusy " << c.mouseBusy
             << ", a key waiting " << c.keyWaiting;
}

std::string counts(const char* what, uint16_t dos, uint16_t disk, uint16_t ems) {
    return std::string(what) + " dos=" + std::to_string(dos) + " disk=" + std::to_string(disk) +
           " ems=" + std::to_string(ems);
}

const char* const BodyNames[] = {"timerHandlerBody",   "keyboardHandlerBody", "idleHandlerBody",
                                 "controlHandlerBody", "returnHandlerBody",   "keysHandlerBody"};
constexpr int BodyCount = 6;
const char* const ChainNames[] = {"timer", "keyboard", "idle", "disk", "dos", "ems", "keys", "mouse"};
constexpr int ChainCount = 8;
// The BIOS's keyboard buffer: head and tail at 0040h:001Ah and 001Ch, a key between them or none.
constexpr uint16_t BufferHead = 0x001E;
constexpr uint16_t CallerBx = 0xB0B0, CallerCx = 0xC0C0, CallerDx = 0xD0D0;

// --- The DOS stubs on the emulated 386 ---------------------------------------------------------

constexpr uint16_t Copy = 0x1000;      // the copy's segment: CS = DS = SS of its own code
constexpr uint16_t Previous = 0xF000;  // the previous handlers: INT F2h; IRET at 10h * k
constexpr uint16_t Foreign = 0x3000;   // another program's stack
constexpr uint16_t Sentinel = 0xFFF0;  // F000:FFF0, HLT: where the caller's IRET lands
constexpr uint8_t BodyInt = 0xF1, ChainInt = 0xF2;

class DosStubs {
public:
    std::string error;

    DosStubs() {
        ElfImage elf;
        if (!readElf(TAVIK_DOS_ELF, elf, error)) return;
        cpu_.load(elf, Copy);
        int64_t bss = elf.find("__bss_end"), bind = elf.find("bindHandlers"), offset = elf.find("handlerOffset");
        for (int i = 0; i < BodyCount; ++i) bodies_[i] = elf.find(BodyNames[i]);
        for (int64_t v : {bss, bind, offset})
            if (v < 0) error = "a symbol of the entry stubs is missing in " TAVIK_DOS_ELF;
        for (int64_t v : bodies_)
            if (v < 0) error = "a body of the entry stubs is missing in " TAVIK_DOS_ELF;
        if (!error.empty()) return;
        // Above the image: behind a shelf's resident code, which the image holds at the heap's start.
        int64_t shelfEnd = elf.find("__shelf_code_end");
        if (shelfEnd > bss) bss = shelfEnd;
        state_ = (uint16_t)((bss + 15) & ~15);
        // Each C++ body the stubs call answers through INT F1h; RETL.
        for (int64_t body : bodies_) {
            uint8_t patch[] = {0xCD, BodyInt, 0x66, 0xC3};
            cpu_.write(linear(Copy, (uint16_t)body), patch, sizeof patch);
        }
        for (int k = 0; k < ChainCount; ++k) {
            uint8_t code[] = {0xCD, ChainInt, 0xCF};  // INT F2h; IRET
            cpu_.write(linear(Previous, (uint16_t)(0x10 * k)), code, sizeof code);
        }
        cpu_.wr8(linear(Previous, Sentinel), 0xF4);
        cpu_.onInterrupt = [this](uint8_t n) { serve(n); };
        cpu_.onIn = [this](uint16_t port) { return port == PortKeyboardData ? call_->port60 : (uint8_t)0; };
        std::string fault;
        cpu_.callNear(Copy, (uint16_t)bind, 0xFFF0, {state_}, {}, fault);
        for (int h = 0; h < HandlerCount; ++h)
            entries_[h] = (uint16_t)cpu_.callNear(Copy, (uint16_t)offset, 0xFFF0, {(uint32_t)h}, {}, fault);
        if (!fault.empty()) error = "bindHandlers or handlerOffset: " + fault;
    }

    Outcome run(const Call& c) {
        call_ = &c;
        out_ = Outcome{};
        uint32_t s = linear(Copy, state_);
        cpu_.wr16(s + IS_POPUP_PENDING, c.popupPending);
        cpu_.wr16(s + IS_DOS_BUSY, c.dosBusy);
        cpu_.wr16(s + IS_DISK_BUSY, c.diskBusy);
        cpu_.wr16(s + IS_EMS_BUSY, 0);
        cpu_.wr16(s + IS_CAPTURED_FLAGS, 0);  // as a fresh model's
        cpu_.wr16(s + IS_PASTE_ACTIVE, c.pasteActive);
        cpu_.wr16(s + IS_MOUSE_BUSY, 0);
        cpu_.wr16(linear(BiosDataSegment, BdaKeyHead), BufferHead);
        cpu_.wr16(linear(BiosDataSegment, BdaKeyTail), (uint16_t)(BufferHead + (c.keyWaiting ? 2 : 0)));
        const uint16_t slots[] = {IS_PREVIOUS_TIMER, IS_PREVIOUS_KEYBOARD, IS_PREVIOUS_IDLE, IS_PREVIOUS_DISK,
                                  IS_PREVIOUS_DOS,   IS_PREVIOUS_EMS,      IS_PREVIOUS_KEYS, IS_PREVIOUS_MOUSE};
        for (int k = 0; k < ChainCount; ++k) {
            cpu_.wr16(s + slots[k], (uint16_t)(0x10 * k));
            cpu_.wr16(s + slots[k] + 2, Previous);
        }
        // The caller's INT: its flags (IF set), CS:IP of the sentinel, on its stack.
        uint16_t ss = c.callerOnOwnStack ? Copy : Foreign, sp = c.callerOnOwnStack ? 0xF000 : 0x0400;
        for (uint16_t w : {(uint16_t)(0x0202 | (c.carryIn ? FlagCarry : 0)), Previous, Sentinel}) {
            sp = (uint16_t)(sp - 2);
            cpu_.wr16(linear(ss, sp), w);
        }
        cpu_.setReg(UC_X86_REG_SS, ss);
        cpu_.setReg(UC_X86_REG_ESP, sp);
        for (int r : {UC_X86_REG_DS, UC_X86_REG_ES}) cpu_.setReg(r, Foreign);
        cpu_.setReg(UC_X86_REG_EAX, c.ax);
        cpu_.setReg(UC_X86_REG_EBX, CallerBx);
        cpu_.setReg(UC_X86_REG_ECX, CallerCx);
        cpu_.setReg(UC_X86_REG_EDX, CallerDx);
        cpu_.setReg(UC_X86_REG_EFLAGS, 0x0002);
        // The EMS entry lies 10h paragraphs up, at 0012h, behind the driver's name (handlerIn).
        std::string fault =
            c.entry == EmsEntry
                ? cpu_.run(Copy + 0x10, (uint16_t)(entries_[c.entry] - 0x100), linear(Previous, Sentinel), 1000000)
                : cpu_.run(Copy, entries_[c.entry], linear(Previous, Sentinel), 1000000);
        if (!fault.empty()) out_.events.push_back("fault: " + fault);
        if ((cpu_.reg(UC_X86_REG_ESP) & 0xFFFF) != (uint16_t)(sp + 6) || cpu_.reg(UC_X86_REG_SS) != ss)
            out_.events.push_back("the caller's stack not given back");
        out_.ax = (uint16_t)cpu_.reg(UC_X86_REG_EAX);
        out_.bx = (uint16_t)cpu_.reg(UC_X86_REG_EBX);
        out_.cx = (uint16_t)cpu_.reg(UC_X86_REG_ECX);
        out_.dx = (uint16_t)cpu_.reg(UC_X86_REG_EDX);
        out_.carry = (cpu_.reg(UC_X86_REG_EFLAGS) & FlagCarry) != 0;
        out_.dosBusy = cpu_.rd16(s + IS_DOS_BUSY);
        out_.diskBusy = cpu_.rd16(s + IS_DISK_BUSY);
        out_.emsBusy = cpu_.rd16(s + IS_EMS_BUSY);
        out_.pasteActive = cpu_.rd16(s + IS_PASTE_ACTIVE);
        out_.mouseBusy = cpu_.rd16(s + IS_MOUSE_BUSY);
        out_.keyWaiting =
            cpu_.rd16(linear(BiosDataSegment, BdaKeyHead)) != cpu_.rd16(linear(BiosDataSegment, BdaKeyTail));
        out_.capturedCarry = cpu_.rd16(s + IS_CAPTURED_FLAGS) & FlagCarry;
        return out_;
    }

private:
    void serve(uint8_t n) {
        uint32_t s = linear(Copy, state_);
        uint16_t dos = cpu_.rd16(s + IS_DOS_BUSY), disk = cpu_.rd16(s + IS_DISK_BUSY), ems = cpu_.rd16(s + IS_EMS_BUSY);
        uint16_t at = (uint16_t)(cpu_.reg(UC_X86_REG_IP) - 2);  // the INT's own address
        if (n == BodyInt) {
            for (int i = 0; i < BodyCount; ++i)
                if (at == bodies_[i]) {
                    std::string event = counts(BodyNames[i], dos, disk, ems);
                    if (i == 3) event += " request=" + std::to_string(cpu_.reg(UC_X86_REG_EAX) & 0xFFFF);
                    out_.events.push_back(event);
                    cpu_.setReg(UC_X86_REG_EAX, i == 1 ? call_->keyboardTakes : 0x5A5A);
                    return;
                }
        } else if (n == ChainInt && at % 0x10 == 0 && at / 0x10 < ChainCount) {
            out_.events.push_back(counts(ChainNames[at / 0x10], dos, disk, ems) +
                                  " mouse=" + std::to_string(cpu_.rd16(s + IS_MOUSE_BUSY)) +
                                  " ax=" + std::to_string(cpu_.reg(UC_X86_REG_EAX) & 0xFFFF));
            // The handler's result: AX and the carry in the flags its IRET takes.
            cpu_.setReg(UC_X86_REG_EAX, call_->chainAx);
            uint32_t flags = stackTop() + 4;
            cpu_.wr16(flags, (uint16_t)((cpu_.rd16(flags) & ~FlagCarry) | (call_->chainCarry ? FlagCarry : 0)));
            cpu_.wr16(s + IS_DOS_BUSY, (uint16_t)(dos + call_->chainRaisesDosBusy));
            return;
        }
        cpu_.stop("INT " + std::to_string(n) + " at " + std::to_string(at));
    }
    uint32_t stackTop() const { return linear((uint16_t)cpu_.reg(UC_X86_REG_SS), (uint16_t)cpu_.reg(UC_X86_REG_SP)); }

    Cpu cpu_;
    int64_t bodies_[BodyCount] = {};
    uint16_t entries_[HandlerCount] = {};
    uint16_t state_ = 0;
    const Call* call_ = nullptr;
    Outcome out_;
};

// --- The PC model's routines -------------------------------------------------------------------

// While set, the C++ bodies the model's routines call are answered here (the executable links
// them with --wrap) instead of running.
Outcome* gScripted = nullptr;
const Call* gCall = nullptr;
IsrState* gState = nullptr;

Outcome runOnTheModel(const Call& c) {
    PcModel m;
    ModelCopy& copy = m.load("");
    m.active = copy.program.get();
    IsrState& s = isrState();
    s.popupPending = c.popupPending;
    s.dosBusy = c.dosBusy;
    s.diskBusy = c.diskBusy;
    s.pasteActive = c.pasteActive;
    s.mouseBusy = 0;
    m.port60 = c.port60;
    poke16(farAt(BiosDataSegment, BdaKeyHead), BufferHead);
    poke16(farAt(BiosDataSegment, BdaKeyTail), (uint16_t)(BufferHead + (c.keyWaiting ? 2 : 0)));
    FarPtr* slots[] = {&s.previousTimer, &s.previousKeyboard, &s.previousIdle, &s.previousDisk,
                       &s.previousDos,   &s.previousEms,      &s.previousKeys, &s.previousMouse};
    for (int k = 0; k < ChainCount; ++k)
        *slots[k] = m.addRoutine(Previous, [k, &s](Regs& r) {
            gScripted->events.push_back(counts(ChainNames[k], s.dosBusy, s.diskBusy, s.emsBusy) +
                                        " mouse=" + std::to_string(s.mouseBusy) + " ax=" + std::to_string(r.ax));
            r.ax = gCall->chainAx;
            r.flags = (uint16_t)((r.flags & ~FlagCarry) | (gCall->chainCarry ? FlagCarry : 0));
            s.dosBusy = (uint16_t)(s.dosBusy + gCall->chainRaisesDosBusy);
        });
    Outcome out;
    gScripted = &out;
    gCall = &c;
    gState = &s;
    Regs r = {};
    r.ax = c.ax;
    r.bx = CallerBx;
    r.cx = CallerCx;
    r.dx = CallerDx;
    r.flags = (uint16_t)(0x0202 | (c.carryIn ? FlagCarry : 0));
    m.callFar(handlerIn(copy.psp, c.entry), r);
    gScripted = nullptr;
    out.ax = r.ax;
    out.bx = r.bx;
    out.cx = r.cx;
    out.dx = r.dx;
    out.carry = (r.flags & FlagCarry) != 0;
    out.dosBusy = s.dosBusy;
    out.diskBusy = s.diskBusy;
    out.emsBusy = s.emsBusy;
    out.pasteActive = s.pasteActive;
    out.mouseBusy = s.mouseBusy;
    out.keyWaiting = peek16(farAt(BiosDataSegment, BdaKeyHead)) != peek16(farAt(BiosDataSegment, BdaKeyTail));
    out.capturedCarry = s.capturedFlags & FlagCarry;
    m.active = nullptr;
    return out;
}

void scriptedBody(int i, uint16_t request = 0) {
    std::string event = counts(BodyNames[i], gState->dosBusy, gState->diskBusy, gState->emsBusy);
    if (i == 3) event += " request=" + std::to_string(request);
    gScripted->events.push_back(event);
}

// The calls, one of each path of the stubs: chained before or after the body, the keyboard's
// hotkey taken, the control request, the counted DOS and disk calls with their results, a
// pop-up pending as they end (or a call still in progress below them), the console functions,
// EXEC and the exit that pass on uncounted, EXEC giving back the count it found, the EMS hook's
// counted calls and its map and jump and map and call that pass on uncounted, callers on
// another program's stack and on the copy's own; while a paste is typed, INT 16h feeding an
// empty buffer before the call and after a read, a key pressed ending the paste (a shift key
// not), AH=0Ch given on as its input function alone; INT 33h counted around the driver.
const Call Calls[] = {
    // what                                 entry          AX     CF  own pend dos disk chainAX CF raise takes
    {"timer, chained first", TimerEntry, 0x0000, false, false, 0, 0, 0, 0x1111, false, 0, 0},
    {"timer on the copy's own stack", TimerEntry, 0x0000, false, true, 0, 0, 0, 0x1111, false, 0, 0},
    {"keyboard, a key not taken", KeyboardEntry, 0x0000, false, false, 0, 0, 0, 0x2222, false, 0, 0},
    {"keyboard, the hotkey taken", KeyboardEntry, 0x0000, false, false, 0, 0, 0, 0x2222, false, 0, 1},
    {"idle, chained first", IdleEntry, 0x0000, false, false, 1, 0, 0, 0x3333, false, 0, 0},
    {"control request", ControlEntry, 0x0102, true, false, 0, 0, 0, 0x4444, false, 0, 0},
    {"disk read with an error", DiskEntry, 0x0201, false, false, 0, 0, 0, 0x8000, true, 0, 0},
    {"disk read, a pop-up pending", DiskEntry, 0x0201, false, false, 1, 0, 0, 0x0001, false, 0, 0},
    {"disk read inside a disk call", DiskEntry, 0x0201, false, false, 1, 0, 1, 0x0001, false, 0, 0},
    {"DOS open that fails", DosEntry, 0x3D00, false, false, 0, 0, 0, 0x0002, true, 0, 0},
    {"DOS open, a pop-up pending", DosEntry, 0x3D00, true, false, 1, 0, 0, 0x0005, false, 0, 0},
    {"DOS read inside a DOS call", DosEntry, 0x3F00, false, false, 1, 1, 0, 0x0010, false, 0, 0},
    {"DOS read on the copy's own stack", DosEntry, 0x3F00, false, true, 1, 0, 0, 0x0010, false, 0, 0},
    {"DOS console input passes uncounted", DosEntry, 0x0800, false, false, 1, 0, 0, 0x0841, false, 0, 0},
    {"DOS exit passes uncounted", DosEntry, 0x4C00, false, false, 1, 0, 0, 0x0000, false, 0, 0},
    {"EXEC gives back the count it found", DosEntry, 0x4B00, false, false, 1, 0, 0, 0x0000, true, 1, 0},
    {"flag capture", FlagCaptureEntry, 0x1234, true, false, 0, 0, 0, 0x0000, false, 0, 0},
    {"EMS map, counted", EmsEntry, 0x4401, false, false, 1, 0, 0, 0x0000, false, 0, 0},
    {"EMS status on the copy's own stack", EmsEntry, 0x4000, false, true, 0, 0, 0, 0x0000, false, 0, 0},
    {"EMS map and jump passes uncounted", EmsEntry, 0x5500, false, false, 1, 0, 0, 0x0000, false, 0, 0},
    {"EMS map and call passes uncounted", EmsEntry, 0x5600, true, false, 0, 0, 0, 0x0000, true, 0, 0},
    {"VCPI switch to protected mode passes uncounted", EmsEntry, 0xDE0C, false, false, 1, 0, 0, 0x0000, false, 0, 0},
    {"VCPI presence, counted", EmsEntry, 0xDE00, false, false, 0, 0, 0, 0x0100, false, 0, 0},
    {"keys, no paste", KeysEntry, 0x0000, false, false, 0, 0, 0, 0x1E61, false, 0, 0},
    {"keys read in a paste", KeysEntry, 0x1000, false, false, 0, 0, 0, 0x1E61, false, 0, 0, 1},
    {"keys polled in a paste", KeysEntry, 0x0100, false, false, 0, 0, 0, 0x1E61, false, 0, 0, 1},
    {"keys read in a paste, a key waiting", KeysEntry, 0x0000, false, false, 0, 0, 0, 0x1E61, false, 0, 0, 1, true},
    {"keys polled in a paste, a key waiting", KeysEntry, 0x1100, false, false, 0, 0, 0, 0x1E61, true, 0, 0, 1, true},
    {"keyboard, a key ends the paste", KeyboardEntry, 0x0000, false, false, 0, 0, 0, 0x2222, false, 0, 0, 1, true,
     0x2D},
    {"keyboard, a shift leaves it", KeyboardEntry, 0x0000, false, false, 0, 0, 0, 0x2222, false, 0, 0, 1, true, 0x2A},
    {"keyboard, a release leaves it", KeyboardEntry, 0x0000, false, false, 0, 0, 0, 0x2222, false, 0, 0, 1, true, 0xAD},
    {"DOS flush and read in a paste", DosEntry, 0x0C0A, false, false, 0, 0, 0, 0x0A00, false, 0, 0, 1, true},
    {"DOS flush and AH=08h in a paste", DosEntry, 0x0C08, false, false, 1, 0, 0, 0x0841, false, 0, 0, 1, true},
    {"DOS flush alone in a paste", DosEntry, 0x0C00, false, false, 0, 0, 0, 0x0000, false, 0, 0, 1, true, 0, true},
    {"DOS flush and output in a paste", DosEntry, 0x0C02, false, false, 0, 0, 0, 0x0000, false, 0, 0, 1, true, 0, true},
    {"DOS flush without a paste", DosEntry, 0x0C0A, false, false, 0, 0, 0, 0x0C00, false, 0, 0, 0, true},
    {"mouse, counted around the driver", MouseEntry, 0x0003, false, false, 0, 0, 0, 0x0000, false, 0, 0},
};

TEST(IsrTwin, EveryEntryStubDoesWhatTheModelsRoutineDoes) {
    DosStubs stubs;
    ASSERT_EQ(stubs.error, "");
    for (const Call& c : Calls) {
        SCOPED_TRACE(c.what);
        Outcome model = runOnTheModel(c);
        Outcome dos = stubs.run(c);
        EXPECT_EQ(dos, model) << "\n  TAVIK.COM: " << dos << "\n  the model: " << model;
        EXPECT_EQ(model.events.empty(), c.entry == FlagCaptureEntry || c.answeredAtOnce) << "what ran";
    }
}

}  // namespace

// The bodies, answered as the call says while a model run is scripted.
extern "C" {
uint16_t __real_keyboardHandlerBody();
void __real_timerHandlerBody();
void __real_idleHandlerBody();
void __real_controlHandlerBody(uint16_t request);
void __real_returnHandlerBody();
void __real_keysHandlerBody();

void __wrap_timerHandlerBody() { gScripted ? scriptedBody(0) : __real_timerHandlerBody(); }
uint16_t __wrap_keyboardHandlerBody() {
    if (!gScripted) return __real_keyboardHandlerBody();
    scriptedBody(1);
    return gCall->keyboardTakes;
}
void __wrap_idleHandlerBody() { gScripted ? scriptedBody(2) : __real_idleHandlerBody(); }
void __wrap_controlHandlerBody(uint16_t request) {
    gScripted ? scriptedBody(3, request) : __real_controlHandlerBody(request);
}
void __wrap_returnHandlerBody() { gScripted ? scriptedBody(4) : __real_returnHandlerBody(); }
void __wrap_keysHandlerBody() { gScripted ? scriptedBody(5) : __real_keysHandlerBody(); }
}
