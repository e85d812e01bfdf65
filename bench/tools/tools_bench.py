#!/usr/bin/env python3
"""The author tools' time and peak memory on inputs that double in size, and how each grows.

tools_bench.py TAVIK-MD TAVIK-LINT [--quick] [--limit SECONDS] [--kind N]...
Each kind of input is written at sizes each twice the one before: Markdown documents converted
by tavik-md (with the check of the help file that it runs after), and a plain help file checked
by tavik-lint. The time and the peak memory of each run are printed, with the growth from one
size to the next: about 2 for time linear in the size, 4 for quadratic. A run that takes longer
than the limit (default 300 s) is stopped and the larger sizes of its kind are skipped.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time


def code_blank_lines(n):
    """A code block of n blank lines (n bytes and a few)."""
    return "## A\n\n```\n" + "x\n" + "\n" * n + "x\n```\n"


def linked_headings(n):
    """n headings, each section with two links to other headings by their anchors."""
    parts = []
    for i in range(n):
        parts.append("## H%d - part %d\n\nSee [H%d](#h%d---part-%d) and [H%d](#h%d).\n\n"
                     % (i, i, (i * 7) % n, (i * 7) % n, (i * 7) % n, (i * 13) % n, (i * 13) % n))
    return "".join(parts)


WORDS = ("the quick brown fox jumps over the lazy dog while DOS waits for a key and "
         "Tavik pops up with the frame the user asked for ").split()


def ordinary(n):
    """About n bytes of an ordinary book: a section every 5 KB, of paragraphs, lists, code and links."""
    sections = max(1, n // 5000)
    per = max(1, n // sections)
    out = []
    for s in range(sections):
        out.append("## S%d - section %d\n\n" % (s, s))
        size = 0
        k = s
        while size < per:
            words = " ".join(WORDS[(k + j) % len(WORDS)] for j in range(60))
            block = ("%s [S%d](#s%d---section-%d).\n\n- %s\n- %s\n\n```\n  %s\n\n  %s\n```\n\n"
                     % (words, (k * 3) % sections, (k * 3) % sections, (k * 3) % sections,
                        words[:70], words[70:140], words[:60], words[60:120]))
            out.append(block)
            size += len(block)
            k += 1
    return "".join(out)


def help_file(n):
    """About n bytes of a plain help file: frames of 40 lines of 60 characters, linked in a ring."""
    frames = max(2, min(1000, n // 40000))
    per = n // frames
    out = []
    for f in range(frames):
        out.append(".FRAME F%d\n.TITLE F%d - part %d\nSee ~FF%d~E.\n" % (f, f, f, (f + 1) % frames))
        size = 0
        k = f
        while size < per:
            line = " ".join(WORDS[(k + j) % len(WORDS)] for j in range(11))[:60] + "\n"
            out.append(line)
            size += len(line)
            k += 1
    return "".join(out)


# (what, maker, sizes, unit, tool, command line after the tool)
KINDS = [
    ("tavik-md: blank lines in a code block", code_blank_lines, [100_000, 200_000, 400_000, 800_000, 1_600_000],
     "blank lines", "md"),
    ("tavik-md: links against headings", linked_headings, [5_000, 10_000, 20_000, 40_000, 80_000], "headings", "md"),
    ("tavik-md: an ordinary document", ordinary, [12_500_000, 25_000_000, 50_000_000], "bytes", "md"),
    ("tavik-lint: a plain help file", help_file, [100_000_000, 200_000_000, 400_000_000], "bytes", "lint"),
]
QUICK = [[50_000, 100_000, 200_000], [2_500, 5_000, 10_000], [2_500_000, 5_000_000, 10_000_000],
         [10_000_000, 20_000_000, 40_000_000]]


def write(path, kind, n):
    """Writes the input in a process of its own and gives its size: a child's peak memory counts
    what it shares with this process between fork and exec, so this one stays small."""
    subprocess.run([sys.executable, os.path.abspath(__file__), "--write", str(kind), str(n), path], check=True)
    return os.path.getsize(path)


def run(command, limit):
    """Seconds and peak resident MB of one run, or None when it took too long."""
    start = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid != 0:
            return time.monotonic() - start, usage.ru_maxrss / 1024.0
        if time.monotonic() - start > limit:
            p.kill()
            os.wait4(p.pid, 0)
            return None
        time.sleep(0.02)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write":
        with open(sys.argv[4], "w") as f:
            f.write(KINDS[int(sys.argv[2])][1](int(sys.argv[3])))
        return 0
    a = argparse.ArgumentParser()
    a.add_argument("md")
    a.add_argument("lint")
    a.add_argument("--quick", action="store_true", help="smaller sizes")
    a.add_argument("--limit", type=float, default=300.0)
    a.add_argument("--kind", type=int, action="append", help="only these kinds (1 to 4)")
    args = a.parse_args()
    floor = run(["true"], 60)[1]
    print("(a run of true peaks at %.1f MB: what this process lends each child before exec, in each peak below)"
          % floor)
    with tempfile.TemporaryDirectory() as d:
        for k, (what, make, sizes, unit, tool) in enumerate(KINDS):
            if args.kind and k + 1 not in args.kind:
                continue
            if args.quick:
                sizes = QUICK[k]
            print("%s:" % what)
            before = None
            for n in sizes:
                path = os.path.join(d, "DOC.md" if tool == "md" else "DOC.HLP")
                text_bytes = write(path, k, n)
                command = [args.md, path, "-o", path + ".HLP"] if tool == "md" else [args.lint, path]
                got = run(command, args.limit)
                if got is None:
                    print("  %11d %-11s %6.1f MB  more than %.0f s: stopped" % (n, unit, text_bytes / 1e6, args.limit))
                    break
                seconds, peak = got
                growth = "" if before is None else "  time x%.1f, memory x%.1f" % (
                    seconds / max(before[0], 1e-3), peak / max(before[1], 1e-3))
                print("  %11d %-11s %6.1f MB  %8.2f s  peak %7.1f MB%s" % (n, unit, text_bytes / 1e6, seconds, peak,
                                                                          growth))
                sys.stdout.flush()
                before = got
    return 0


if __name__ == "__main__":
    sys.exit(main())
