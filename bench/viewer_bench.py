#!/usr/bin/env python3
"""Runs viewer_bench under callgrind, once per side, and prints the instruction counts and ratio."""
import os
import re
import subprocess
import sys
import tempfile


def instructions(valgrind, bench, side, collect, draws):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                        "--toggle-collect=" + collect, bench, side, str(draws)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            for line in f:
                m = re.match(r"(summary|totals): (\d+)", line)
                if m:
                    return int(m.group(2))
    raise RuntimeError("no totals in callgrind output")


def main():
    valgrind, bench = sys.argv[1], sys.argv[2]
    draws = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    on = instructions(valgrind, bench, "auto", "*benchAutoLinks*", draws)
    off = instructions(valgrind, bench, "off", "*benchLinksOff*", draws)
    print(f"22-line frame, 1024 frames, {draws} draws")
    print(f"automatic links: {on // draws:>10} instructions per draw")
    print(f"links off:       {off // draws:>10} instructions per draw")
    print(f"ratio:           {on / off:10.2f} (goal: at most 5)")


if __name__ == "__main__":
    main()
