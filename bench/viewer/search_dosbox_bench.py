#!/usr/bin/env python3
"""Search time on real DOS: a text searched through 1024 frames of about 800 KB, in BIOS ticks.

search_dosbox_bench.py VIEWCHK.COM popup_script TAVIK-SQ TAVIK.COM [cycles]

The files are the start-up benchmark's (bench/startup/startup_bench.py): 1024 frames of a
title and 20 lines, plain and squeezed with tavik-sq. VIEWCHK.COM loads each and opens the
pop-up on the first frame; xdotool presses F4 and types the text, and the time runs from the
Enter that starts the search to the screen that shows its result, equal byte for byte to the
model's picture (popup_script). The tick count is read at 0040:006C (18.2 ticks a second), so
the figure is emulated time and does not move with the host's load. Two texts: one that no
frame holds (every frame is read) and one that only the last frame holds. Beside the search
that finds nothing stands the start-up of TAVIK.COM on the same file (as startup_bench.py
times it: both read the whole file once) and their ratio, whose goal is at most 1.3. Cycles
default to "fixed 3000", about a 386SX.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
import startup_bench  # noqa: E402
import viewer_dosbox_bench  # noqa: E402

TICK_MS = viewer_dosbox_bench.TICK_MS
# The last frame gets one more line, so that only it holds this text.
LAST_ONLY = "zebra crossing"
TEXTS = {"not found": "giraffe", "in the last frame": LAST_ONLY}
# A search that reads every frame takes at most this many times the start-up on the same file.
RATIO_GOAL = 1.3


def make_files(work, tavik_sq):
    plain = os.path.join(work, "P.HLP")
    with open(plain, "w", newline="\r\n") as f:
        f.write(startup_bench.help_text(False) + LAST_ONLY + "\n")
    squeezed = os.path.join(work, "P.HQP")
    subprocess.run([tavik_sq, "-o", squeezed, plain], check=True, stdout=subprocess.DEVNULL)
    return {"plain": plain, "squeezed": squeezed}


def measure(viewchk, script, help_file, cycles):
    """Ticks of each search in TEXTS, in one DOSBox run."""
    keys = []
    for text in TEXTS.values():
        keys += ["F4"] + list(text.replace(" ", "\0")) + ["Return"]
    keys = [("space" if k == "\0" else k) for k in keys] + ["Escape"]
    results = viewer_dosbox_bench.timed_keys(viewchk, script, help_file, keys,
                                             lambda key: key == "Return", cycles, 600, 300)
    return dict(zip(TEXTS, results))


def main(argv):
    if len(argv) < 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    viewchk, script, tavik_sq, tavik = argv[1:5]
    cycles = argv[5] if len(argv) > 5 else "fixed 3000"
    work = tempfile.mkdtemp(prefix="tavik-searchfiles-")
    try:
        files = make_files(work, tavik_sq)
        startup, _ = startup_bench.startup_ticks(tavik, files, work)
        print("Search time in DOSBox at cycles=%s, 1024 frames of %d KB (ticks of %.1f ms):"
              % (cycles, os.path.getsize(files["plain"]) // 1024, TICK_MS))
        for kind, path in files.items():
            for what, t in measure(viewchk, script, path, cycles).items():
                print("  %-9s %-18s %4d ticks  %6.2f s" % (kind, what, t, t * TICK_MS / 1000))
                if what == "not found":
                    print("  %-9s %-18s %4d ticks  ratio %.2f (goal: at most %.1f)"
                          % (kind, "start-up", startup[kind], t / max(startup[kind], 1), RATIO_GOAL))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
