// Inside the assembly twins: TAVIK.COM's image on the emulated 386, the rooms the routines' data takes there, the calls compared.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include "bench/profile/machine.h"
#include "source/hyperfile_impl.h"
#include "tests/platform/asm_twin.h"

namespace asmtwin {

// The copy's segment; the routines' data lies in its heap room above .bss, their stack at the top.
constexpr uint16_t Segment = 0x1000;
constexpr uint16_t StackTop = 0xFFF0;
// tableSlowChar's first bytes in the image become INT F0h; RETL: the test serves the call with
// the host's own, on the state the emulated loop works on.
constexpr uint8_t SlowCharInt = 0xF0;
// rawRefill's likewise INT F1h: the host's own on the file the emulated reader works on.
constexpr uint8_t RefillInt = 0xF1;
constexpr uint16_t LineRoom = LineBufferSize;
constexpr uint16_t OutRoom = 1024;
constexpr uint16_t InputRoom = 8192;
constexpr uint16_t GuardBytes = 32;
constexpr uint8_t GuardByte = 0xA5;
// After an input, bytes a routine that read too far would act on.
constexpr char Beyond[] = "\n.\r\x1A\n\r.\x1A";
constexpr uint32_t StateToken = 0x00005157;  // the state argument tableReadLine passes on

extern unsigned gChecks;    // Checks alive
extern unsigned gCompared;  // calls compared so far
extern unsigned gDiffered;  // of them, those that differed
// A fault in a routine makes most calls differ: the first few are shown, the rest counted.
constexpr unsigned ShownDifferences = 8;

// Counts a difference; true when it is to be shown.
bool show();

struct Image {
    Cpu cpu;
    std::string error;  // why the image cannot be used
    uint16_t takeLine = 0, skipLines = 0, passLines = 0, passLine = 0, tableRun = 0, tableReadLine = 0,
             readPlainLine = 0, markNames = 0, nextLink = 0;
    uint16_t structAt = 0, cellsAt = 0, lineAt = 0, dotAt = 0, tableAt = 0, nodesAt = 0, outAt = 0, inputAt = 0;
    SqueezeState* slowState = nullptr;  // whose tableSlowChar the emulated call stands for
    HyperFile* refillFile = nullptr;    // whose rawRefill the emulated call stands for
    std::string slowFault;

    uint32_t at(uint16_t offset) const { return linear(Segment, offset); }
};

// The image, loaded from TAVIK_DOS_ELF at the first call; its error says why it cannot be used.
Image& image();
// GuardBytes of GuardByte at offset, and whether a call left them so.
void putGuard(Image& im, uint16_t offset);
bool guardIntact(const Image& im, uint16_t offset);
// n bytes of input at inputAt, Beyond after them.
void putInput(Image& im, const uint8_t* p, uint16_t n);
// Bytes as a message shows them: printable ones as they are, others in hex, at most limit.
std::string shown(const void* data, size_t n, size_t limit = 48);

// Where the sieve (its text after it) lies for the routines: in the room tableRun's '.' takes.
constexpr uint16_t SieveTextOffset = 32;
// Puts the sieve s (its text included) at sieveAt for a call, the bytes from base on at baseAt.
bool putSieve(Image& im, uint16_t sieveAt, const LineSieve& s, const uint8_t* base, uint16_t baseAt,
              std::string& fault);

// The squeezed reader's cursor to and from the copy (asm_twin_table.cpp), for tableSlowChar's INT F0h.
void putCursor(Image& im, const TableCursor& c);
void getCursor(Image& im, TableCursor& c);
// rawRefill for the emulated plain reader (asm_twin_text.cpp), at its INT F1h.
void refillFor(Image& im);

}  // namespace asmtwin
