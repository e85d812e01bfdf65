#!/usr/bin/env python3
"""check_layers.py [ROOT]: fails, naming the file and the line, when a part of the program
includes a part above it.

The parts stand in one order, each above those after it: startup, resident, viewer, source,
platform. A file may include headers of its own part and of those below; program.h at the top
of the tree (every part's state in one Program) may be included by all, since the platform's
start-up code (and the PC model) holds the Program of each copy."""
import os
import re
import sys

LAYERS = ["platform", "source", "viewer", "resident", "startup"]  # lowest first
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SUFFIXES = (".h", ".cpp", ".S")


def violations(root):
    found = []
    for rank, layer in enumerate(LAYERS):
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        part = m.group(1).split("/")[0]
                        if part in LAYERS and LAYERS.index(part) > rank:
                            found.append("%s:%d: %s includes %s, which is above it"
                                         % (os.path.relpath(path, root), number, layer, m.group(1)))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = violations(root)
    for v in found:
        print(v)
    if not found:
        print("check_layers: every include goes down (%s)" % " > ".join(reversed(LAYERS)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
