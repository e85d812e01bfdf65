#!/usr/bin/env python3
"""Pop-up draw time on real DOS: a 22-line frame over 1024 frames in DOSBox, in BIOS ticks.

viewer_dosbox_bench.py VIEWCHK.COM popup_script [rounds] [cycles]

VIEWCHK.COM indexes a generated help file of 1024 frames and runs the pop-up over a prepared
screen; xdotool presses Home (the 22-line frame 0 is drawn) and PgDn (a one-line frame) in
turn. popup_script gives the model's exact picture of the screen at each key wait, so a draw
is over when DOSBox's text page equals the next picture, byte for byte. The time is read from
the BIOS tick count at 0040:006C (18.2 ticks a second) before the key and once the picture
stands. The same is done for the file with automatic links on and with them off, at
cycles=fixed 300 (about an original PC) and at 3000 (about a 386SX, four times the rounds),
or at the cycles given.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
import dosbox_session  # noqa: E402

TICK_MS = 1000 / 18.2065
PAGE = 4000


def frame_name(i):
    stems = ["copy", "Copy", "DIR", "Format", "mode", "Path", "set", "Echo",
             "Disk", "file", "Help", "Key", "print", "Time", "Date", "Type"]
    name = stems[i % 16]
    return name + (str(i // 16) if i >= 16 else "")


def help_text(auto):
    """The frame of bench/viewer_bench.cpp: 22 lines of words, many of them frame names."""
    words = ["the", "copy", "of", "a", "file", "Format", "to", "disk",
             "with", "DIR", "and", "Path", "set", "Time7", "or", "Help"]
    out = [".REMARK AUTO\n"] if auto else []
    out.append(".FRAME Overview\n.TITLE Benchmark\n")
    seed = 7
    for _ in range(22):
        text = ""
        while len(text) < 66:
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            text += words[(seed >> 16) % 16]
            text += ", " if (seed >> 8) % 7 == 0 else " "
        out.append(text + "\n")
    for i in range(1023):
        out.append(".FRAME %s\nText of the frame.\n" % frame_name(i))
    return "".join(out)


def timed_keys(viewchk, script, help_file, keys, timed, cycles, wait, script_timeout):
    """Ticks from each of keys that timed(key) picks to the model's next picture on screen.

    popup_script gives the pictures; VIEWCHK.COM runs over help_file in DOSBox and the keys
    are pressed in turn, each once the screen is the picture before it; the last key leaves
    the pop-up."""
    work = tempfile.mkdtemp(prefix="tavik-viewbench-")
    try:
        pictures_file = os.path.join(work, "pictures")
        subprocess.run([script, help_file, pictures_file] + keys, check=True, timeout=script_timeout)
        data = open(pictures_file, "rb").read()
        pictures = [data[i:i + PAGE] for i in range(0, len(data), PAGE)]
        assert len(pictures) == len(keys) + 1, len(pictures)
        files = os.path.join(work, "files")
        os.mkdir(files)
        name = "HELP" + os.path.splitext(help_file)[1].upper()
        shutil.copy(viewchk, os.path.join(files, "VIEWCHK.COM"))
        shutil.copy(help_file, os.path.join(files, name))
        s = dosbox_session.start(files, ["@ECHO OFF", "VIEWCHK " + name], cycles=cycles, timeout=60)
        try:
            # Indexing 1024 frames at a few hundred cycles takes a while.
            if not s.wait_for_screen(pictures[0], 600):
                raise RuntimeError("the first frame never came:\n" + "\n".join(s.screen_text()))
            results, t0 = [], 0
            for step, key in enumerate(keys[:-1]):
                if timed(key):
                    time.sleep(0.2)
                    t0 = s.ticks()
                s.key(key)
                if not s.wait_for_screen(pictures[step + 1], wait):
                    raise RuntimeError("after %s the screen is not the model's:\n%s"
                                       % (key, "\n".join(s.screen_text())))
                if timed(key):
                    results.append(s.ticks() - t0)
            s.key(keys[-1])
            s.key("space")
            s.wait_ended(30)
            return results
        finally:
            s.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(viewchk, script, auto, rounds, cycles):
    work = tempfile.mkdtemp(prefix="tavik-viewbench-")
    try:
        help_file = os.path.join(work, "HELP.TXT")
        with open(help_file, "w", newline="\n") as f:
            f.write(help_text(auto))
        keys = ["Home", "Next"] * rounds + ["Escape"]
        draws = timed_keys(viewchk, script, help_file, keys, lambda key: True, cycles, 300, 120)
        return draws[0::2], draws[1::2]  # Home, then Next
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) < 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    viewchk, script = argv[1:3]
    rounds = int(argv[3]) if len(argv) > 3 else 5
    # Both speeds unless one is asked for; at 3000 a draw takes a tick or less, so that
    # speed takes four times the rounds.
    speeds = [argv[4]] if len(argv) > 4 else ["fixed 300", "fixed 3000"]
    for cycles in speeds:
        n = rounds * (4 if len(argv) <= 4 and cycles == "fixed 3000" else 1)
        print("Pop-up draw time in DOSBox at cycles=%s, 1024 frames, %d rounds (ticks of %.1f ms):"
              % (cycles, n, TICK_MS))
        means = {}
        for auto in (True, False):
            long_draws, short_draws = measure(viewchk, script, auto, n, cycles)
            side = "automatic links" if auto else "links off"
            mean = sum(long_draws) / len(long_draws)
            means[auto] = mean
            print("%-16s 22-line frame: %s ticks (mean %.0f ms); 1-line frame: %s ticks"
                  % (side, long_draws, mean * TICK_MS, short_draws))
        if means[False] > 0:
            print("ratio automatic/off at cycles=%s: %.2f (goal: at most 1.5)" % (cycles, means[True] / means[False]))
        else:
            print("ratio automatic/off at cycles=%s: none (links off under a tick every time)" % cycles)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
