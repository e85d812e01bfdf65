#!/usr/bin/env python3
"""Search time on real DOS: a text searched through 1024 frames of about 800 KB, in BIOS ticks.

search_dosbox_bench.py VIEWCHK.COM popup_script TAVIK-SQ [cycles]

The files are the start-up benchmark's (bench/startup/startup_bench.py): 1024 frames of a
title and 20 lines, plain and squeezed with tavik-sq. VIEWCHK.COM loads each and opens the
pop-up on the first frame; xdotool presses F4 and types the text, and the time runs from the
Enter that starts the search to the screen that shows its result, equal byte for byte to the
model's picture (popup_script). The tick count is read at 0040:006C (18.2 ticks a second), so
the figure is emulated time and does not move with the host's load. Two texts: one that no
frame holds (every frame is read) and one that only the last frame holds. Cycles default to
"fixed 3000", about a 386SX.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
import dosbox_session  # noqa: E402
import startup_bench  # noqa: E402

TICK_MS = 1000 / 18.2065
PAGE = 4000
# The last frame gets one more line, so that only it holds this text.
LAST_ONLY = "zebra crossing"
TEXTS = {"not found": "giraffe", "in the last frame": LAST_ONLY}


def ticks(s):
    return int.from_bytes(s.peek(0x40, 0x6C, 4), "little")


def wait_for(s, want, timeout):
    deadline = time.time() + timeout
    while s.screen() != want:
        if time.time() > deadline or not s.running():
            return False
        time.sleep(0.005)
    return True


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
    work = tempfile.mkdtemp(prefix="tavik-searchbench-")
    try:
        pictures_file = os.path.join(work, "pictures")
        subprocess.run([script, help_file, pictures_file] + keys, check=True, timeout=300)
        data = open(pictures_file, "rb").read()
        pictures = [data[i:i + PAGE] for i in range(0, len(data), PAGE)]
        assert len(pictures) == len(keys) + 1, len(pictures)
        files = os.path.join(work, "files")
        os.mkdir(files)
        shutil.copy(viewchk, os.path.join(files, "VIEWCHK.COM"))
        shutil.copy(help_file, os.path.join(files, "HELP" + os.path.splitext(help_file)[1]))
        name = "HELP" + os.path.splitext(help_file)[1].upper()
        s = dosbox_session.start(files, ["@ECHO OFF", "VIEWCHK " + name], cycles=cycles, timeout=60)
        try:
            if not wait_for(s, pictures[0], 600):
                raise RuntimeError("the first frame never came:\n" + "\n".join(s.screen_text()))
            results, t0 = [], 0
            for step, key in enumerate(keys[:-1]):
                if key == "Return":
                    time.sleep(0.2)
                    t0 = ticks(s)
                s.key(key)
                if not wait_for(s, pictures[step + 1], 600):
                    raise RuntimeError("after %s the screen is not the model's:\n%s"
                                       % (key, "\n".join(s.screen_text())))
                if key == "Return":
                    results.append(ticks(s) - t0)
            s.key("Escape")
            s.key("space")
            s.wait_ended(30)
            return dict(zip(TEXTS, results))
        finally:
            s.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) < 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    viewchk, script, tavik_sq = argv[1:4]
    cycles = argv[4] if len(argv) > 4 else "fixed 3000"
    work = tempfile.mkdtemp(prefix="tavik-searchfiles-")
    try:
        files = make_files(work, tavik_sq)
        print("Search time in DOSBox at cycles=%s, 1024 frames of %d KB (ticks of %.1f ms):"
              % (cycles, os.path.getsize(files["plain"]) // 1024, TICK_MS))
        for kind, path in files.items():
            for what, t in measure(viewchk, script, path, cycles).items():
                print("  %-9s %-18s %4d ticks  %6.2f s" % (kind, what, t, t * TICK_MS / 1000))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
