// The PC model's core: memory, native routines, the vector table, ports and program copies.
#include "platform/host/pcmodel.h"
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include "platform/cpu.h"
#include "platform/far.h"
#include "platform/intcall.h"
#include "program.h"

static PcModel* gModel = nullptr;

PcModel::PcModel() {
    gModel = this;
    portIn = [](uint16_t) -> uint8_t { return 0xFF; };
    portOut = [this](uint16_t port, uint8_t v) { portWrites.emplace_back(port, v); };
    installModelBios(*this);
    installModelDos(*this);
}

PcModel::~PcModel() {
    if (gModel == this) gModel = nullptr;
}

PcModel& PcModel::current() {
    if (!gModel) {
        std::fprintf(stderr, "no PC model\n");
        std::abort();
    }
    return *gModel;
}

uint16_t PcModel::word(FarPtr p) const {
    uint32_t a = farLinear(p);
    return (uint16_t)(mem[a & 0xFFFFF] | (mem[(a + 1) & 0xFFFFF] << 8));
}

void PcModel::setWord(FarPtr p, uint16_t v) {
    uint32_t a = farLinear(p);
    mem[a & 0xFFFFF] = (uint8_t)v;
    mem[(a + 1) & 0xFFFFF] = (uint8_t)(v >> 8);
}

void PcModel::setRoutine(FarPtr address, std::function<void(Regs&)> body, Program* owner) {
    routines_[farLinear(address)] = ModelRoutine{std::move(body), owner};
}

FarPtr PcModel::addRoutine(uint16_t segment, std::function<void(Regs&)> body, Program* owner) {
    uint16_t& next = nextRoutineOffset_[segment];
    if (next == 0) next = 0x0100;
    FarPtr p = farAt(segment, next);
    next = (uint16_t)(next + 0x10);
    setRoutine(p, std::move(body), owner);
    return p;
}

bool PcModel::hasRoutine(FarPtr address) const { return routines_.count(farLinear(address)) != 0; }

FarPtr PcModel::vector(uint8_t n) const {
    return farAt(word(farAt(0, (uint16_t)(n * 4 + 2))), word(farAt(0, (uint16_t)(n * 4))));
}

void PcModel::setVector(uint8_t n, FarPtr p) {
    setWord(farAt(0, (uint16_t)(n * 4)), p.offset);
    setWord(farAt(0, (uint16_t)(n * 4 + 2)), p.segment);
}

void PcModel::callFar(FarPtr target, Regs& r) {
    auto it = routines_.find(farLinear(target));
    if (it == routines_.end()) return;  // no code there: acts as a bare IRET
    ModelRoutine routine = it->second;  // a copy: the routine may replace itself
    Program* saved = active;
    Program* savedCaller = caller;
    caller = saved;
    if (routine.owner) active = routine.owner;
    bool savedIf = interruptsEnabled;
    try {
        routine.body(r);
    } catch (...) {
        active = saved;
        caller = savedCaller;
        throw;
    }
    active = saved;
    caller = savedCaller;
    interruptsEnabled = savedIf;  // IRET restores the flags, IF included
}

void PcModel::chain(FarPtr target, Regs& r) {
    Program* own = active;
    active = caller;
    try {
        callFar(target, r);
    } catch (...) {
        active = own;
        throw;
    }
    active = own;
}

void PcModel::raise(uint8_t vector, Regs& r) {
    bool savedIf = interruptsEnabled;
    interruptsEnabled = false;  // INT clears IF
    callFar(this->vector(vector), r);
    interruptsEnabled = savedIf;
}

ModelCopy* PcModel::copyOf(const Program* p) {
    for (auto& c : copies)
        if (c->program.get() == p) return c.get();
    return nullptr;
}

// Gateway and primitives for the platform layer.

void modelIntCall(uint8_t vector, Regs& r) {
    r.flags |= FlagCarry;  // a function that does nothing reads as failed
    PcModel::current().raise(vector, r);
}

void callFar(FarPtr target, Regs& r) { PcModel::current().callFar(target, r); }
// The model's routines return alike either way.
void callFarAxDx(FarPtr target, uint16_t& ax, uint16_t& bx, uint16_t dx) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    PcModel::current().callFar(target, r);
    ax = r.ax;
    bx = r.bx;
}

Program& modelActiveProgram() {
    PcModel& m = PcModel::current();
    assert(m.active && "no copy of the program is running in the model");
    return *m.active;
}

StubState& modelActiveStub() { return *PcModel::current().copyOf(&modelActiveProgram())->stub; }

uint8_t peek8(FarPtr p) { return PcModel::current().at(p); }
uint16_t peek16(FarPtr p) { return PcModel::current().word(p); }
void poke8(FarPtr p, uint8_t v) { PcModel::current().at(p) = v; }
void poke16(FarPtr p, uint16_t v) { PcModel::current().setWord(p, v); }
void farCopyIn(void* dst, FarPtr src, uint16_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    uint32_t a = farLinear(src);
    for (uint16_t i = 0; i < n; ++i) d[i] = PcModel::current().at(a + i);
}
void farMove16(FarPtr dst, FarPtr src, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i)
        poke16(farAt(dst.segment, (uint16_t)(dst.offset + 2 * i)),
               peek16(farAt(src.segment, (uint16_t)(src.offset + 2 * i))));
}
void farFill16(FarPtr dst, uint16_t value, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) poke16(farAt(dst.segment, (uint16_t)(dst.offset + 2 * i)), value);
}
uint16_t farPutCells(FarPtr dst, const char* text, uint16_t n, uint8_t attribute) {
    uint16_t i = 0;
    for (; i < n && (i == 0 || (uint8_t)text[i] >= 0x20); ++i)
        poke16(farAt(dst.segment, (uint16_t)(dst.offset + 2 * i)), (uint16_t)((uint8_t)text[i] | attribute << 8));
    return i;
}
void farCopyOut(FarPtr dst, const void* src, uint16_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint32_t a = farLinear(dst);
    for (uint16_t i = 0; i < n; ++i) PcModel::current().at(a + i) = s[i];
}

uint8_t inPort8(uint16_t port) { return PcModel::current().portIn(port); }
void outPort8(uint16_t port, uint8_t value) { PcModel::current().portOut(port, value); }
void interruptsOff() { PcModel::current().interruptsEnabled = false; }
void interruptsOn() { PcModel::current().interruptsEnabled = true; }
uint16_t readCS() { return PcModel::current().copyOf(&program())->psp; }
uint16_t readDS() { return readCS(); }
uint16_t readSS() { return readCS(); }

// The program's data lives in host memory, not in the model's 1 MiB, so a DS=0 offset cannot
// be read as model memory. dataOffset() therefore hands out tokens: each pointer is noted in a
// small ring and its token names that slot. A DOS call resolves its tokens at once, so the
// ring only has to outlast the calls nested inside one INT 21h (an INT 28h pop-up, say).
// The data copies share (shareData) get fixed offsets instead, the same in every copy, and
// load() puts their bytes there in each copy's segment, so one copy finds another's.
static constexpr uint16_t DataTokenBase = 0xFF00;
static constexpr unsigned DataTokenCount = 64;
static const void* gDataPointers[DataTokenCount];
static unsigned gNextDataToken = 0;

static std::vector<PcModel::SharedDatum>& sharedRegistry() {
    static std::vector<PcModel::SharedDatum> shared;
    return shared;
}

void PcModel::shareData(const void* data, uint16_t bytes) {
    std::vector<SharedDatum>& shared = sharedRegistry();
    uint16_t offset = ModelSharedDataOffset;
    for (const SharedDatum& d : shared) {
        if (d.data == data) return;
        offset = (uint16_t)(d.offset + d.bytes);
    }
    shared.push_back({data, bytes, offset});
}

const std::vector<PcModel::SharedDatum>& PcModel::sharedData() { return sharedRegistry(); }

uint16_t dataOffset(const void* p) {
    for (const PcModel::SharedDatum& d : sharedRegistry())
        if (d.data == p) return d.offset;
    unsigned slot = gNextDataToken++ % DataTokenCount;
    gDataPointers[slot] = p;
    return (uint16_t)(DataTokenBase + slot);
}

void* modelDataPointer(uint16_t ds, uint16_t off, uint32_t len) {
    PcModel& m = PcModel::current();
    if (ds == 0) {
        if (off >= DataTokenBase && off < DataTokenBase + DataTokenCount)
            return const_cast<void*>(gDataPointers[off - DataTokenBase]);
        ModelCopy* copy = m.active ? m.copyOf(m.active) : nullptr;
        if (!copy) return nullptr;
        ds = copy->psp;
    }
    uint32_t linear = farLinear(farAt(ds, off));
    if (linear + len > sizeof m.mem) return nullptr;
    return &m.mem[linear];
}

void PcModel::foreground(const std::function<void()>& body) {
    ModelCopy* savedRunning = running;
    Program* savedActive = active;
    running = nullptr;
    active = nullptr;
    try {
        body();
    } catch (...) {
        running = savedRunning;
        active = savedActive;
        throw;
    }
    running = savedRunning;
    active = savedActive;
}
