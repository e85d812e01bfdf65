// Reading a DOS build's ELF32 file: its program headers and its symbol table.
#include "bench/profile/symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t ProgramLoad = 1;     // PT_LOAD
constexpr uint32_t SectionSymbols = 2;  // SHT_SYMTAB
constexpr uint32_t SectionCode = 4;     // SHF_EXECINSTR
constexpr uint8_t SymbolSection = 3, SymbolFile = 4;
constexpr uint16_t SectionUndefined = 0, SectionAbsolute = 0xFFF1;

uint16_t at16(const std::vector<uint8_t>& f, size_t o) { return (uint16_t)(f[o] | f[o + 1] << 8); }
uint32_t at32(const std::vector<uint8_t>& f, size_t o) { return at16(f, o) | (uint32_t)at16(f, o + 2) << 16; }

}  // namespace

int64_t ElfImage::find(const std::string& name) const {
    for (const ElfSymbol& s : symbols)
        if (s.name == name) return s.value;
    return -1;
}

bool readElf(const std::string& path, ElfImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ELFCLASS32, little-endian, EM_386.
    if (f.size() < 52 ||
        memcmp(f.data(),
               "\x7F"
               "ELF\x01\x01",
               6) != 0 ||
        at16(f, 18) != 3) {
        error = path + " is no ELF32 file of the i386";
        return false;
    }
    auto inside = [&](uint64_t offset, uint64_t bytes) { return offset + bytes <= f.size(); };
    uint32_t phoff = at32(f, 28), shoff = at32(f, 32);
    uint16_t phentsize = at16(f, 42), phnum = at16(f, 44), shentsize = at16(f, 46), shnum = at16(f, 48);
    if (!inside(phoff, (uint64_t)phentsize * phnum) || !inside(shoff, (uint64_t)shentsize * shnum)) {
        error = path + " is cut short";
        return false;
    }
    image = ElfImage{};
    for (uint16_t i = 0; i < phnum; ++i) {
        size_t h = phoff + (size_t)i * phentsize;
        if (at32(f, h) != ProgramLoad) continue;
        uint32_t offset = at32(f, h + 4), address = at32(f, h + 8), fileBytes = at32(f, h + 16);
        if (!inside(offset, fileBytes)) {
            error = path + ": a program header reaches past the file";
            return false;
        }
        image.segments.push_back({address, at32(f, h + 20), {f.begin() + offset, f.begin() + offset + fileBytes}});
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        size_t h = shoff + (size_t)i * shentsize;
        if (at32(f, h + 4) != SectionSymbols) continue;
        uint32_t offset = at32(f, h + 16), bytes = at32(f, h + 20), link = at32(f, h + 24);
        if (link >= shnum || !inside(offset, bytes)) break;
        size_t strings = shoff + (size_t)link * shentsize;
        uint32_t namesAt = at32(f, strings + 16), namesBytes = at32(f, strings + 20);
        if (!inside(namesAt, namesBytes)) break;
        for (uint32_t s = offset; s + 16 <= offset + bytes; s += 16) {
            uint32_t name = at32(f, s);
            uint8_t type = f[s + 12] & 0xF;
            uint16_t section = at16(f, s + 14);
            if (name == 0 || name >= namesBytes || type == SymbolSection || type == SymbolFile) continue;
            if (section == SectionUndefined) continue;
            bool code = section != SectionAbsolute && section < shnum &&
                        (at32(f, shoff + (size_t)section * shentsize + 8) & SectionCode) != 0;
            const char* text = (const char*)f.data() + namesAt + name;
            image.symbols.push_back({at32(f, s + 4), std::string(text, strnlen(text, namesBytes - name)), code});
        }
    }
    if (image.segments.empty() || image.symbols.empty()) {
        error = path + " has no program headers or no symbols";
        return false;
    }
    std::stable_sort(image.symbols.begin(), image.symbols.end(),
                     [](const ElfSymbol& a, const ElfSymbol& b) { return a.value < b.value; });
    return true;
}

std::string demangle(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return name;
    std::string pretty = text;
    free(text);
    return pretty;
}
