#!/usr/bin/env python3
# Holds the resident stub apart from the mapped part of TAVIK.COM, in a linked DOS ELF.
#
# With the copy in EMS pages only the stub stays in conventional memory (tavik.ld's .stub,
# after the PSP): its code runs in interrupts while the pages are not mapped, and the mapped
# part runs from its own copy of the whole image in the page frame. So:
# - the stub refers to nothing outside itself, but for its entry's jump into crt0.S and the
#   hand-over's table of the mapped entries (isr.S's .stub.handover);
# - the mapped part refers to none of the data the stub writes (from __stub_data_start): its
#   copy of those bytes goes stale the moment the stub runs;
# - stub code that the mapped part calls runs there on the mapped part's copy, so it may
#   reach the stub's code and constants but, again, none of the data the stub writes.
# Each relocation's target is read from the linked bytes (the link keeps its relocations,
# --emit-relocs), so a reference through a section symbol counts where it really points.
#
# Usage: stub_refs.py ELF. Prints what it refuses and exits 1, or exits 0 silently.
import struct
import subprocess
import sys

R_386_32, R_386_PC32, R_386_16, R_386_PC16 = 1, 2, 20, 21
SHT_SYMTAB, SHT_REL, SHN_ABS = 2, 9, 0xFFF1


class Elf:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        if self.data[:4] != b"\x7fELF" or self.data[4] != 1:
            raise ValueError("%s is no 32-bit ELF" % path)
        shoff, = struct.unpack_from("<I", self.data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.data, 0x2E)
        self.sections = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize) for i in range(shnum)]
        names = self.sections[shstrndx]
        self.names = [self.string(names[4], s[0]) for s in self.sections]

    def string(self, table_offset, at):
        end = self.data.index(b"\0", table_offset + at)
        return self.data[table_offset + at:end].decode("latin-1")

    def symbols(self):
        """(name, value, section index) of every symbol."""
        for s in self.sections:
            if s[1] != SHT_SYMTAB:
                continue
            strings = self.sections[s[6]][4]
            for i in range(s[5] // 16):
                name, value, _, _, _, shndx = struct.unpack_from("<IIIBBH", self.data, s[4] + 16 * i)
                yield self.string(strings, name), value, shndx

    def symbol_table(self):
        for s in self.sections:
            if s[1] == SHT_SYMTAB:
                return s
        raise ValueError("no symbol table")

    def relocations(self):
        """(place, type, symbol's section index, symbol name) of every relocation."""
        symtab = self.symbol_table()
        strings = self.sections[symtab[6]][4]
        for s in self.sections:
            if s[1] != SHT_REL:
                continue
            for i in range(s[5] // 8):
                place, info = struct.unpack_from("<II", self.data, s[4] + 8 * i)
                name, _, _, _, _, shndx = struct.unpack_from("<IIIBBH", self.data, symtab[4] + 16 * (info >> 8))
                yield place, info & 0xFF, shndx, self.string(strings, name) or self.names[shndx]

    def read(self, address, size):
        for s in self.sections:
            addr, off, length = s[3], s[4], s[5]
            if s[1] != 8 and addr <= address and address + size <= addr + length:  # not NOBITS
                return self.data[off + address - addr:off + address - addr + size]
        return None

    def target(self, place, kind):
        """Where the linked relocation at place points."""
        if kind in (R_386_32, R_386_PC32):
            raw = self.read(place, 4)
            value = struct.unpack("<i" if kind == R_386_PC32 else "<I", raw)[0] if raw else None
            return None if value is None else (place + 4 + value) & 0xFFFFFFFF if kind == R_386_PC32 else value
        if kind in (R_386_16, R_386_PC16):
            raw = self.read(place, 2)
            value = struct.unpack("<h" if kind == R_386_PC16 else "<H", raw)[0] if raw else None
            return None if value is None else (place + 2 + value) & 0xFFFF if kind == R_386_PC16 else value
        return None


def demangled(names):
    names = sorted(set(names))
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True,
                             check=True).stdout.splitlines()
        return dict(zip(names, out))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def refusals(path):
    elf = Elf(path)
    bounds, placed = {}, []
    for name, value, shndx in elf.symbols():
        bounds[name] = value
        if name and shndx not in (0, SHN_ABS) and not name.startswith("."):
            placed.append((value, name))
    placed.sort()
    try:
        stub_lo, stub_end = 0x100, bounds["__stub_end"]
        entry_end, text_end = bounds["__stub_entry_end"], bounds["__stub_text_end"]
        handover = bounds["__stub_handover_start"], bounds["__stub_handover_end"]
        data_lo = bounds["__stub_data_start"]
        startup = bounds["__startup_only_start"], bounds["__startup_only_end"]
        entry_tail = bounds["__entry_start"], bounds["__entry_end"]
    except KeyError:
        return None

    def owner(address):
        found = "?"
        for value, name in placed:
            if value > address:
                break
            found = name
        return found

    def in_stub(a):
        return stub_lo <= a < stub_end

    refs = []  # (place, target, symbol name)
    for place, kind, shndx, name in elf.relocations():
        if shndx in (0, SHN_ABS):
            continue  # an absolute figure, not an address
        target = elf.target(place, kind)
        if target is not None:
            refs.append((place, target, name))

    found, names = [], []
    called = set()  # stub code the mapped part reaches
    for place, target, name in refs:
        if in_stub(place):
            if stub_lo <= place < entry_end or handover[0] <= place < handover[1] or in_stub(target):
                continue
            found.append(("stub", owner(place), place, owner(target)))
        elif startup[0] <= place < startup[1] or entry_tail[0] <= place < entry_tail[1]:
            continue
        elif data_lo <= target < stub_end:
            found.append(("data", owner(place), place, owner(target)))
        elif stub_lo <= target < text_end:
            called.add(target)
    # The stub code the mapped part runs, and what it calls in turn: none may use stub data.
    seen, todo = set(), sorted(called)
    while todo:
        start = todo.pop()
        if start in seen:
            continue
        seen.add(start)
        end = next((value for value, _ in placed if value > start), stub_end)
        for place, target, name in refs:
            if not start <= place < end:
                continue
            if data_lo <= target < stub_end:
                found.append(("runs", owner(start), place, owner(target)))
            elif stub_lo <= target < text_end and target not in seen:
                todo.append(target)
    for _, source, _, target in found:
        names += [source, target]
    pretty = demangled(names)
    lines = []
    for kind, source, place, target in found:
        what = {"stub": "the stub's %s (at %04x) refers to %s, outside the stub",
                "data": "%s (at %04x) refers to %s, data the stub writes",
                "runs": "%s, which the mapped part calls, (at %04x) refers to %s, data the stub writes"}[kind]
        lines.append("  " + what % (pretty[source], place, pretty[target]))
    return lines


def main():
    try:
        found = refusals(sys.argv[1])
    except (OSError, ValueError, struct.error) as e:
        print("error: DOS build: the resident stub check did not run: %s" % e, file=sys.stderr)
        return 1
    if found is None:
        print("error: DOS build: the link has no resident stub range", file=sys.stderr)
        return 1
    if found:
        print("error: DOS build: the resident stub and the mapped part reach each other other than through the "
              "hand-over:\n" + "\n".join(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
