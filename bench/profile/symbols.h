// The loadable parts and the symbols of a DOS build's ELF file (dos/tavik.elf): what the emulator loads and where each routine lies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A program header's bytes at their run address (ELF32 PT_LOAD): the .startup_only part of
// TAVIK.COM's image runs at the top of the segment, not where the file holds it.
struct ElfSegment {
    uint32_t address = 0;
    uint32_t memoryBytes = 0;  // the bytes beyond the file's are zero (.bss)
    std::vector<uint8_t> bytes;
};

struct ElfSymbol {
    uint32_t value = 0;
    std::string name;
    bool code = false;  // defined in a section of instructions
};

struct ElfImage {
    std::vector<ElfSegment> segments;
    std::vector<ElfSymbol> symbols;  // in the order of their values
    // The value of the symbol, or -1 when the image has none of that name.
    int64_t find(const std::string& name) const;
};

// Reads an ELF32 file of the i386; false, with the reason in error, when it cannot.
bool readElf(const std::string& path, ElfImage& image, std::string& error);

// The C++ name of a mangled one, or the name itself.
std::string demangle(const std::string& name);
