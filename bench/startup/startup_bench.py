#!/usr/bin/env python3
"""Start-up and pop-up speed on large help files: DOSBox ticks and host instruction counts.

startup_bench.py TAVIK.COM TAVIK-SQ TAVIK-INDEX SAMPLE.HLP PROBE.COM [--no-dosbox] [--no-popup]

Generates four help files of 1024 frames and about 800 KB: plain and squeezed (with tavik-sq),
each with and without .REMARK AUTO. For each:

- start-up in DOSBox at cycles=fixed 3000 (about a 386SX): the BIOS tick count (0040:006Ch)
  written by TICKS.COM just before and just after TAVIK.COM goes resident, so the figure is
  emulated time and does not move with the host's load;
- host instructions per input byte of the frame index (buildFrameIndex, inclusive) and of
  the line reading under it (hyperReadLine), counted by callgrind over tavik-index on the
  PC model; for a squeezed file per decoded byte.

The same plain file without AUTO cut into a shelf of 4 books of 256 frames, plain and squeezed:
its start-up ticks beside the one file's.

Then the pop-up latency (Alt-/ to the complete frame) over a typed word: the 1024-frame AUTO
file with "copy" at cycles=fixed 3000 and 300, the sample's COPY frame at 300.
Each figure is printed beside its goal."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
sys.path.insert(0, os.path.join(HERE, "..", "resident"))
import dosbox_run  # noqa: E402

FRAMES = 1024
STEMS = ["copy", "dir", "del", "type", "print", "format", "mode", "path",
         "set", "echo", "find", "sort", "more", "label", "attrib", "xcopy"]
WORDS = ("the a of to and in is it file drive disk name that for with on as by this from "
         "be or are can all when each any one line text shows gives makes keeps reads "
         "writes files names lines before after only first last next other same").split()
STARTUP_GOALS = {"plain": 25, "squeezed": 100}
BOOKS = 4
AUTO_RATIO_GOAL = 1.2


def frame_names():
    return [stem + ("" if k == 0 else str(k)) for stem in STEMS for k in range(FRAMES // len(STEMS))]


def help_text(auto):
    """About 800 KB: 1024 frames of a title and 20 lines of words, some of them frame names."""
    rnd = random.Random(11)
    names = frame_names()
    out = [".REMARK MEMORY 65520\n"]
    if auto:
        out.append(".REMARK AUTO\n")
    for i, name in enumerate(names):
        out.append(".FRAME %s\n.TITLE %s - generated frame %d\n" % (name, name.upper(), i + 1))
        for _ in range(20):
            line = []
            while len(" ".join(line)) < 34:
                line.append(rnd.choice(names) if rnd.random() < 0.2 else rnd.choice(WORDS))
            out.append(" ".join(line) + "\n")
    return "".join(out)


def make_files(tmp, tavik_sq):
    files = {}
    for auto in (False, True):
        plain = os.path.join(tmp, "A.HLP" if auto else "P.HLP")
        with open(plain, "w", newline="\r\n") as f:
            f.write(help_text(auto))
        squeezed = plain[:-3] + "HQP"
        subprocess.run([tavik_sq, "-o", squeezed, plain], check=True, stdout=subprocess.DEVNULL)
        files[("plain", auto)] = plain
        files[("squeezed", auto)] = squeezed
    return files


def make_shelves(tmp, tavik_sq):
    """The plain file without AUTO as a shelf of 4 books of 256 frames (SHELF.HLP holds its
    MEMORY line and the 4 INCLUDE lines), once plain and once squeezed: the shelf's file and
    the books' files for each."""
    text = help_text(False)
    starts = [m.start() for m in re.finditer(r"^\.FRAME ", text, re.M)]
    quarter = FRAMES // BOOKS
    shelves = {}
    for kind, ext in (("plain", "HLP"), ("squeezed", "HQP")):
        names, books = [], []
        for b in range(BOOKS):
            end = starts[(b + 1) * quarter] if b + 1 < BOOKS else len(text)
            plain = os.path.join(tmp, "BOOK%d.HLP" % (b + 1))
            with open(plain, "w", newline="\r\n") as f:
                f.write(text[starts[b * quarter]:end])
            name = "BOOK%d.%s" % (b + 1, ext)
            if kind == "squeezed":
                subprocess.run([tavik_sq, "-o", os.path.join(tmp, name), plain], check=True,
                               stdout=subprocess.DEVNULL)
            names.append(name)
            books.append(os.path.join(tmp, name))
        shelf = os.path.join(tmp, "SHELF%s.HLP" % ("Q" if kind == "squeezed" else ""))
        with open(shelf, "w", newline="\r\n") as f:
            f.write(".REMARK MEMORY 65520\n" + "".join(".REMARK INCLUDE %s\n" % n for n in names))
        shelves[(kind, "shelf")] = (shelf, books)
    return shelves


def ticks_com(tavik):
    """TICKS.COM as the build makes it (ticks.asm): where TAVIK_TICKS_COM says, or beside
    TAVIK.COM's build folder."""
    path = os.environ.get("TAVIK_TICKS_COM") or os.path.join(os.path.dirname(os.path.abspath(tavik)),
                                                              "bench", "startup", "TICKS.COM")
    if not os.path.exists(path):
        raise RuntimeError("no %s: build the target tavik_bench_ticks" % path)
    return path


def startup_ticks(tavik, files, tmp):
    """One DOSBox run at cycles=fixed 3000: each file loaded, timed, and the copy removed. A
    file given as (shelf, books) takes its books along."""
    drive = os.path.join(tmp, "drive")
    os.makedirs(drive)
    shutil.copy(tavik, os.path.join(drive, "TAVIK.COM"))
    shutil.copy(ticks_com(tavik), os.path.join(drive, "TICKS.COM"))
    batch = ["@echo off"]
    order = sorted(files, key=str)
    for key in order:
        path, books = files[key] if isinstance(files[key], tuple) else (files[key], [])
        name = os.path.basename(path)
        for book in [path] + books:
            shutil.copy(book, os.path.join(drive, os.path.basename(book)))
        batch += ["TICKS >>T.TXT", "TAVIK %s >>OUT.TXT" % name, "TICKS >>T.TXT",
                  "TAVIK -u >>OUT.TXT"]
    out_dir, produced = dosbox_run.run(drive, batch, timeout=900, cycles="fixed 3000")
    shutil.rmtree(out_dir, ignore_errors=True)
    stamps = [int(v, 16) for v in re.findall(rb"T([0-9A-F]{8})", produced.get("T.TXT", b""))]
    if len(stamps) != 2 * len(order):
        raise RuntimeError("TICKS.COM gave %d stamps; TAVIK.COM said:\n%s"
                           % (len(stamps), produced.get("OUT.TXT", b"").decode("latin-1")))
    said = produced.get("OUT.TXT", b"").decode("latin-1")
    return {key: stamps[2 * i + 1] - stamps[2 * i] for i, key in enumerate(order)}, said


def decoded_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.find(b"\x1a")
    return len(data) if end < 0 else end


def host_counts(tavik_index, path):
    """Inclusive instructions of buildFrameIndex and of the line readers under it (callgrind)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, tavik_index, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                              capture_output=True, text=True, check=True).stdout
    counts = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s.*?\b(buildFrameIndex|hyperReadLine|readDirectiveLine)\(", line)
        if m and m.group(2) not in counts:
            counts[m.group(2)] = int(m.group(1).replace(",", ""))
    return counts


def popup_latency(tavik, help_file, word, cycles, rounds):
    import resident_bench
    return resident_bench.latency(tavik, help_file, cycles, rounds, word=word, quiet=True)


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tavik, tavik_sq, tavik_index, sample, probe = args
    os.environ.setdefault("TAVIK_PROBE_COM", probe)
    with tempfile.TemporaryDirectory() as tmp:
        files = make_files(tmp, tavik_sq)
        shelves = make_shelves(tmp, tavik_sq)
        timed = dict(files)
        timed.update(shelves)
        ticks, said = ({}, "") if "--no-dosbox" in argv else startup_ticks(tavik, timed, tmp)
        if "could not" in said.lower() or "not enough" in said.lower():
            print("TAVIK.COM said:\n" + said)
        print("Start-up, 1024 frames (DOSBox ticks at cycles=fixed 3000, 54.9 ms each; host "
              "instructions per decoded byte on the PC model):")
        for kind in ("plain", "squeezed"):
            for auto in (False, True):
                path = files[(kind, auto)]
                n = decoded_bytes(path) if kind == "plain" else len(help_text(auto).replace("\n", "\r\n"))
                c = host_counts(tavik_index, path)
                label = "%s%s" % (kind, " AUTO" if auto else "")
                t = ticks.get((kind, auto))
                if t is None:
                    tick_text = "DOSBox not run"
                elif auto:
                    base = ticks[(kind, False)]
                    tick_text = "%4d ticks (goal: within %.1fx of %d: %.2fx)" % (t, AUTO_RATIO_GOAL, base, t / max(base, 1))
                else:
                    tick_text = "%4d ticks (goal: at most %d)" % (t, STARTUP_GOALS[kind])
                print("  %-13s %7d bytes in %7d: %s; index %.1f instr/byte, reading %.1f"
                      % (label, n, os.path.getsize(path), tick_text,
                         c.get("buildFrameIndex", 0) / n,
                         (c.get("hyperReadLine", 0) + c.get("readDirectiveLine", 0)) / n))
        print("Start-up, a shelf of %d books of %d frames (the plain file without AUTO cut in %d; DOSBox "
              "ticks at cycles=fixed 3000) beside the one file of %d:" % (BOOKS, FRAMES // BOOKS, BOOKS, FRAMES))
        for kind in ("plain", "squeezed"):
            t, one = ticks.get((kind, "shelf")), ticks.get((kind, False))
            if t is None:
                print("  %-13s DOSBox not run" % kind)
            else:
                print("  %-13s %4d ticks beside %d: %+d ticks for %d files opened, indexed and closed"
                      % (kind + " books", t, one, t - one, BOOKS))
        if "--no-dosbox" in argv or "--no-popup" in argv:
            return 0
        print("Pop-up, Alt-/ to the complete frame over a typed word (BIOS ticks, 5 rounds):")
        for help_file, word, cycles, goal in ((files[("plain", True)], "copy", "fixed 3000", 2),
                                              (files[("plain", True)], "copy", "fixed 300", 12),
                                              (sample, "copy", "fixed 300", 3)):
            up = popup_latency(tavik, help_file, word, cycles, 5)
            print("  %-28s %-6s %-10s %s ticks, worst %d (goal: at most %d)"
                  % ("1024 frames AUTO" if help_file != sample else os.path.basename(sample),
                     word, cycles, up, max(up), goal))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
