// The PC model: an in-process, scriptable IBM PC with DOS, on which the host build runs.
#pragma once
#include <stdint.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "platform/far.h"
#include "platform/intcall.h"

struct Program;

// Unwinds a program's start-up run when it ends (INT 21h AH=4Ch) or stays resident (AX=3100h).
struct ProgramEnded {
    uint8_t status;
    bool resident;
};

// Code in the model is native C++: a routine at a segment:offset address, entered by INT n
// (through the vector table) or by a far call. owner is the copy whose data segment the
// routine loads (nullptr for BIOS and DOS code).
struct ModelRoutine {
    std::function<void(Regs&)> body;
    Program* owner = nullptr;
};

// One copy of the program loaded into the model: its state and its memory block.
struct ModelCopy {
    std::unique_ptr<Program> program;
    uint16_t psp = 0;                   // segment of its PSP (= its code and data segment)
    uint16_t paragraphs = 0;            // size of its memory block
    std::vector<uint8_t> heapArena;     // the heap region of this copy
    std::string out, err;               // bytes written to handles 1 and 2
    int exitStatus = -1;
    bool resident = false;
};

class PcModel;
void installModelDos(PcModel& m);
void installModelBios(PcModel& m);

class PcModel {
public:
    PcModel();
    ~PcModel();
    PcModel(const PcModel&) = delete;
    PcModel& operator=(const PcModel&) = delete;

    // The model the platform layer talks to (one at a time; tests make fresh ones).
    static PcModel& current();

    // 1 MiB of memory, wrapping at 20 bits as a real-mode address does.
    uint8_t mem[1 << 20] = {};
    uint8_t& at(uint32_t linear) { return mem[linear & 0xFFFFF]; }
    uint8_t& at(FarPtr p) { return at(farLinear(p)); }
    uint16_t word(FarPtr p) const;
    void setWord(FarPtr p, uint16_t v);

    // Native code at an address; the vector table points at such addresses.
    void setRoutine(FarPtr address, std::function<void(Regs&)> body, Program* owner = nullptr);
    // Allocates a fresh address in a given segment for a routine and returns it.
    FarPtr addRoutine(uint16_t segment, std::function<void(Regs&)> body, Program* owner = nullptr);
    bool hasRoutine(FarPtr address) const;
    // INT n: enters the routine the vector points at. A vector pointing at no routine acts as IRET.
    void raise(uint8_t vector, Regs& r);
    // pushf + call far: enters the routine at target.
    void callFar(FarPtr target, Regs& r);
    FarPtr vector(uint8_t n) const;
    void setVector(uint8_t n, FarPtr p);

    // I/O ports. Reads of a port no device serves give FFh; writes are logged.
    std::function<uint8_t(uint16_t)> portIn;
    std::function<void(uint16_t, uint8_t)> portOut;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
    bool interruptsEnabled = true;

    // Copies of the program.
    ModelCopy& load(const std::string& commandTail);         // a new copy, not yet run
    int run(ModelCopy& copy);                                 // runs its start-up; the exit status
    int runProgram(const std::string& commandTail);           // load + run; the exit status
    std::vector<std::unique_ptr<ModelCopy>> copies;
    ModelCopy* running = nullptr;      // the copy whose start-up runs now
    Program* active = nullptr;         // the copy whose code runs now (its "DS")
    ModelCopy* copyOf(const Program* p);

    // Hooks for further parts of the model (DOS, BIOS): each installs its routines.
    struct Part {
        virtual ~Part() = default;
    };
    std::vector<std::unique_ptr<Part>> parts;

    // Installed by the constructor: the model's DOS (model_dos.cpp) and BIOS and hardware
    // (model_bios.cpp).
    friend void installModelDos(PcModel&);
    friend void installModelBios(PcModel&);

private:
    std::map<uint32_t, ModelRoutine> routines_;
    std::map<uint16_t, uint16_t> nextRoutineOffset_;
};
