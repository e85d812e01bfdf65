#!/usr/bin/env python3
"""asm_offsets.py IN.s OUT.h: the '->NAME value' marks that asm_offsets.cpp leaves in its
assembly, as the #defines the .S files of platform/dos include."""
import re
import sys

source, header = sys.argv[1:3]
marks = re.findall(r'"->([A-Z_]+) (\d+)"', open(source).read())
if not marks:
    sys.exit("asm_offsets.py: no offsets in %s" % source)
names = [name for name, _ in marks]
twice = sorted({n for n in names if names.count(n) > 1})
if twice:
    sys.exit("asm_offsets.py: named twice in %s: %s" % (source, " ".join(twice)))
with open(header, "w") as out:
    out.write("// Offsets and constants for the assembly of platform/dos, written by the build from asm_offsets.cpp.\n")
    for name, value in marks:
        out.write("#define %s %s\n" % (name, value))
