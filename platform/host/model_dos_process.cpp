// The PC model's DOS, processes: PSPs, loading and running program copies, EXEC and staying resident.
#include <cctype>
#include <cstring>
#include <stdexcept>
#include "platform/heap.h"
#include "platform/host/model_dos.h"
#include "program.h"

namespace modeldos {

void ModelDos::exec(Regs& r) {
    if (r.al != 0 || !m.execProgram) return fail(r, ErrFileNotFound);
    if (freeEntry() < 0) return fail(r, ErrTooManyOpenFiles);  // for the program's file
    childStatus = 0;
    try {
        m.foreground(m.execProgram);
    } catch (const ProgramEnded& e) { childStatus = e.status; }
    succeed(r);
}

void ModelDos::keepResident(Regs& r) {
    uint16_t psp = m.currentPsp();
    uint16_t largest = 0;
    uint16_t paragraphs = r.dx < 6 ? 6 : r.dx;  // DOS keeps at least 6
    resize(psp, paragraphs, largest);
    if (ModelCopy* copy = copyAt(psp)) copy->paragraphs = mcb((uint16_t)(psp - 1)).size;
    throw ProgramEnded{r.al, true};
}

ModelCopy* ModelDos::copyAt(uint16_t psp) {
    if (m.running && m.running->psp == psp) return m.running;
    for (auto it = m.copies.rbegin(); it != m.copies.rend(); ++it)
        if ((*it)->psp == psp) return it->get();
    return nullptr;
}

void ModelDos::writePsp(uint16_t psp, uint16_t parent, uint16_t top, uint16_t environment) {
    std::memset(&m.at(farAt(psp, 0)), 0, 0x100);
    m.at(farAt(psp, PspInt20)) = 0xCD;
    m.at(farAt(psp, PspInt20 + 1)) = 0x20;
    m.setWord(farAt(psp, PspMemoryTop), top);
    for (uint8_t i = 0; i < 3; ++i) {
        FarPtr v = m.vector((uint8_t)(0x22 + i));
        m.setWord(farAt(psp, (uint16_t)(PspTerminate + 4 * i)), v.offset);
        m.setWord(farAt(psp, (uint16_t)(PspTerminate + 4 * i + 2)), v.segment);
    }
    m.setWord(farAt(psp, PspParent), parent);
    std::memset(&m.at(farAt(psp, PspHandles)), JobFileUnused, HandleCount);
    m.setWord(farAt(psp, PspEnvironment), environment);
    m.setWord(farAt(psp, PspHandleCount), HandleCount);
    m.setWord(farAt(psp, PspHandlePointer), PspHandles);
    m.setWord(farAt(psp, PspHandlePointer + 2), psp);
    m.at(farAt(psp, PspDosCall)) = 0xCD;  // INT 21h, RETF
    m.at(farAt(psp, PspDosCall + 1)) = 0x21;
    m.at(farAt(psp, PspDosCall + 2)) = 0xCB;
    std::memset(&m.at(farAt(psp, PspFcb1 + 1)), ' ', 11);
    std::memset(&m.at(farAt(psp, PspFcb2 + 1)), ' ', 11);
    m.at(farAt(psp, PspCommandTail + 1)) = '\r';
}

}  // namespace modeldos

using namespace modeldos;

ModelCopy& PcModel::load(const std::string& commandTail) {
    ModelDos& dos = dosOf(*this);
    uint16_t parent = currentPsp();
    // EXEC opens the program's file, which needs an entry of the system file table.
    if (dos.freeEntry() < 0) throw std::runtime_error("PC model: EXEC: no free entry in DOS's file table");
    uint16_t error = 0, largest = 0;
    // The environment first, then the program block, as DOS loads a program; both get the
    // PSP as owner once it is known.
    uint16_t environment = dos.allocate(EnvironmentParagraphs, DosOwner, error, largest);
    uint16_t psp = environment ? dos.allocate(ProgramParagraphs, DosOwner, error, largest) : 0;
    if (!psp) {
        if (environment) dos.release(environment);
        throw std::runtime_error("PC model: no memory for another copy of the program");
    }
    for (uint16_t seg : {environment, psp}) {
        Mcb b = dos.mcb((uint16_t)(seg - 1));
        b.owner = psp;
        dos.setMcb(b);
    }

    static const char env[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0C:\\TAVIK.COM";
    std::memcpy(&at(farAt(environment, 0)), env, sizeof env);

    dos.writePsp(psp, parent, (uint16_t)(psp + ProgramParagraphs), environment);
    // The child inherits every handle of its parent, each entry counting one user more.
    uint16_t parentSize, size;
    const uint8_t* parentHandles = dos.handleTable(parent, parentSize);
    uint8_t* handles = dos.handleTable(psp, size);
    for (uint16_t h = 0; h < size && h < parentSize; ++h) {
        if (parentHandles[h] >= dos.files.size() || dos.files[parentHandles[h]].users == 0) continue;
        handles[h] = parentHandles[h];
        dos.takeEntry(handles[h]);
    }
    size_t n = commandTail.size() > 126 ? 126 : commandTail.size();
    at(farAt(psp, PspCommandTail)) = (uint8_t)n;
    std::memcpy(&at(farAt(psp, PspCommandTail + 1)), commandTail.data(), n);
    at(farAt(psp, (uint16_t)(PspCommandTail + 1 + n))) = '\r';
    for (const SharedDatum& d : sharedData()) std::memcpy(&at(farAt(psp, d.offset)), d.data, d.bytes);

    auto copy = std::make_unique<ModelCopy>();
    copy->program = std::make_unique<Program>();
    copy->stub = std::make_unique<StubState>();
    copy->psp = psp;
    copy->paragraphs = ProgramParagraphs;
    copy->environment = environment;
    copy->heapArena.assign(HeapArenaBytes, 0);
    Program* saved = active;
    active = copy->program.get();
    heapInit(copy->heapArena.data(), copy->heapArena.data() + copy->heapArena.size());
    active = saved;
    copies.push_back(std::move(copy));
    return *copies.back();
}

int PcModel::run(ModelCopy& copy) {
    ModelDos& dos = dosOf(*this);
    ModelCopy* savedRunning = running;
    Program* savedActive = active;
    uint16_t savedPsp = currentPsp();
    FarPtr savedDta = dos.dta();
    bool savedIf = interruptsEnabled;
    auto restore = [&] {
        running = savedRunning;
        active = savedActive;
        interruptsEnabled = savedIf;
        dos.setCurrentPsp(savedPsp);
        dos.setDta(savedDta);
    };

    running = &copy;
    active = copy.program.get();
    uint16_t startPsp = copy.psp;
    dos.setCurrentPsp(startPsp);
    dos.setDta(farAt(startPsp, PspCommandTail));
    ProgramEnded end{0, false};
    try {
        if (entryPoint)
            entryPoint();
        else
            tavikMain();
    } catch (const ProgramEnded& e) { end = e; } catch (...) {
        restore();
        throw;
    }
    // Both ways out put back INT 22h, 23h and 24h as the PSP saved them at load. DOS ends the
    // process it started, also when the copy moved itself elsewhere (into upper memory) and
    // lives on there.
    for (uint8_t i = 0; i < 3; ++i)
        setVector((uint8_t)(0x22 + i), farAt(word(farAt(startPsp, (uint16_t)(PspTerminate + 4 * i + 2))),
                                             word(farAt(startPsp, (uint16_t)(PspTerminate + 4 * i)))));
    copy.exitStatus = end.status;
    bool moved = copy.psp != startPsp;
    copy.resident = end.resident || moved;
    if (!end.resident) {
        dos.closeAll(startPsp);
        dos.releaseOwnedBy(startPsp);
        copy.paragraphs = 0;
    }
    if (moved) {
        Mcb block = dos.mcb((uint16_t)(copy.psp - 1));
        copy.paragraphs =
            ModelDos::valid(block) && block.owner == copy.psp ? block.size : copy.program->source.residentParagraphs;
    }
    restore();
    return end.status;
}

int PcModel::runProgram(const std::string& commandTail) { return run(load(commandTail)); }

int PcModel::shell(const std::string& commandLine) {
    ModelDos& dos = dosOf(*this);
    std::string line = commandLine, target;
    size_t redirect = line.find('>');
    if (redirect != std::string::npos) {
        size_t from = line.find_first_not_of(" \t", redirect + 1);
        size_t to = from == std::string::npos ? line.size() : line.find_first_of(" \t", from);
        if (to == std::string::npos) to = line.size();
        if (from != std::string::npos) target = line.substr(from, to - from);
        line.erase(redirect, to - redirect);
    }
    size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) return 0;
    size_t to = line.find_first_of(" \t", from);
    if (to == std::string::npos) to = line.size();
    std::string name = line.substr(from, to - from);
    for (char& c : name) c = (char)toupper((unsigned char)c);
    std::string tail = line.substr(to);
    tail.erase(tail.find_last_not_of(" \t") + 1);

    uint16_t size;
    uint8_t* handles = dos.handleTable(currentPsp(), size);
    uint8_t savedOutput = handles[1];
    int redirected = -1;
    if (!target.empty()) {
        uint16_t error = 0;
        redirected = dos.openEntry(target, true, error);
        if (redirected < 0) return ShellCannotRedirect;
        handles[1] = (uint8_t)redirected;
    }
    // The shell's own reference goes when the program is done, whichever way it ended.
    auto restoreOutput = [&] {
        if (redirected < 0) return;
        dos.dropEntry((uint8_t)redirected);
        handles[1] = savedOutput;
    };
    if (dos.freeEntry() < 0) {
        restoreOutput();
        return ShellCannotExecute;
    }
    std::function<void()> savedEntry = entryPoint;
    if (name != "TAVIK" && name != "TAVIK.COM") entryPoint = [] {};
    int status = 0;
    try {
        status = run(load(tail));
    } catch (...) {
        entryPoint = savedEntry;
        restoreOutput();
        throw;
    }
    entryPoint = savedEntry;
    restoreOutput();
    return status;
}
