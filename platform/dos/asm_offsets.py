#!/usr/bin/env python3
"""asm_offsets.py IN.s OUT.h: the '->NAME value' marks that isr_offsets.cpp leaves in its
assembly, as the #defines isr.S includes."""
import re
import sys

source, header = sys.argv[1:3]
marks = re.findall(r'"->([A-Z_]+) (\d+)"', open(source).read())
if not marks:
    sys.exit("asm_offsets.py: no offsets in %s" % source)
with open(header, "w") as out:
    out.write("// IsrState offsets for isr.S, written by the build from isr_offsets.cpp.\n")
    for name, value in marks:
        out.write("#define %s %s\n" % (name, value))
