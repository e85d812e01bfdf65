#!/usr/bin/env python3
# Refuses references from what stays resident to start-up-only code in a linked DOS ELF.
#
# Start-up-only code runs from memory that DOS takes back on going resident: no code or data
# that stays may refer to it (a call, a jump, a pointer or a text), or the resident copy would
# run or read whatever lies there later. Every relocation outside .startup_only, outside
# .startup_first (the code and texts that the heap takes once the start-up has begun, which are
# start-up code as well) and outside crt0.S's entry, which moves that code up and jumps to it,
# must target an address outside both.
# A reference through a section symbol names the output section .startup_only, at its start.
# The link keeps its relocations (--emit-relocs) for this.
#
# Usage: startup_refs.py NM READELF ELF. Prints the refusal and exits 1, or exits 0 silently.
import re
import subprocess
import sys

SYMBOL = re.compile(r"^([0-9a-fA-F]+) (\S) (.*)$")
# Offset, info, type and symbol value; the rest of the line names the symbol.
RELOCATION = re.compile(r"^ *([0-9a-f]+) +[^ ]+ +[^ ]+ +([0-9a-f]+) +(\S.*)$")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def refusals(nm, readelf, elf):
    symbols = []  # (address, name) in address order, as nm -n gives them
    bounds = {}
    for line in run(nm, "-n", "-C", elf).splitlines():
        m = SYMBOL.match(line)
        if not m or m.group(2) in "aAuU":
            if m:
                bounds[m.group(3)] = int(m.group(1), 16)
            continue
        address, name = int(m.group(1), 16), m.group(3)
        bounds[name] = address
        symbols.append((address, name))
    try:
        ranges = [(bounds["__startup_only_start"], bounds["__startup_only_end"]),
                  (bounds["__startup_first_start"], bounds["__startup_first_end"])]
        entry = bounds["__entry_start"], bounds["__entry_end"]
    except KeyError:
        return None
    found = []
    section = None
    for line in run(readelf, "-rWC", elf).splitlines():
        if line.startswith("Relocation section"):
            section = line.split()[2].strip("'")
            continue
        m = RELOCATION.match(line)
        if section in (".rel.startup_only", ".rel.startup_first") or not m:
            continue
        where, target = int(m.group(1), 16), int(m.group(2), 16)
        if entry[0] <= where < entry[1] or not any(lo <= target < hi for lo, hi in ranges):
            continue
        source = "?"
        for address, name in symbols:
            if address > where:
                break
            source = name
        found.append("  %s (%s at %04x) refers to %s" % (source, section, where, m.group(3)))
    return found


def main():
    nm, readelf, elf = sys.argv[1:4]
    try:
        found = refusals(nm, readelf, elf)
    except (OSError, subprocess.CalledProcessError):
        print("error: DOS build: the start-up-only check did not run", file=sys.stderr)
        return 1
    if found is None:
        print("error: DOS build: the link has no start-up-only range", file=sys.stderr)
        return 1
    if found:
        print("error: DOS build: code or data that stays resident refers to start-up-only code:\n" +
              "\n".join(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
