#!/usr/bin/env python3
"""Resident kernel figures, measured on the real TAVIK.COM in DOSBox under Xvfb.

resident_bench.py [--tavik-sq=TAVIK-SQ] TAVIK.COM TAVIK.ELF SAMPLE.HLP PROBE.COM [FILELOOP.COM [latency rounds]]

Where the copy lives: headless DOSBox runs of MEMFREE.COM (tests/resident, beside FILELOOP.COM)
before TAVIK SAMPLE.HLP, while it is resident and after TAVIK -u, on DOSBox's defaults (an upper
memory block of 65520 bytes and EMS), with umb=false (EMS only), with umb=false and ems=false
(neither) and on the defaults with .REMARK LOW: the conventional, upper and EMS bytes the copy
holds in each, and whether -u gave all of them back.

Footprint: TAVIK.COM goes resident over the sample and over a generated file of 1024 frames
with 8-character names (that file asks for 65520 bytes with a MEMORY directive, so it stays
resident and can be measured). The image (PSP to the end of .bss) comes from the ELF, the heap
in use from the copy's own heap bookkeeping read out of guest memory, the pop-up stack and the
default resident size from the ELF's symbols (resident/layout.cpp); the total is what the
start-up size check asks for, against the default 3072 paragraphs (49152 bytes). For the
sample, the environment block going resident gave back (the block below the copy's own).

The footprint's own figures are measured with the copy in conventional memory (umb=false,
ems=false), where its PSP, its heap bookkeeping and its environment's old block lie together.

A shelf (with --tavik-sq): the heap a shelf of 2 and of 4 books of the same 256 frames takes
beside one file of them, plain and squeezed: the bytes per book, once per shelf (its resident
code among them) and per frame, and the resident code every copy holds for a shelf.

Latency: BIOS ticks (0040:006C, 18.2 a second) from Alt-/ to the first complete frame on
screen, and from Esc to the screen restored byte for byte, at cycles=fixed 300 and 3000, with
the copy in upper memory, in EMS and in conventional memory: at the prompt, and over
FILELOOP.COM (tests/resident), a program that spends its time writing, reading back and
comparing files through DOS. With EMS each pop-up maps the copy's pages first; the goal is a
mean within 1 tick of conventional memory's."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

POPUP_TEXT = "ESC/F10=exit"
# DOSBox configurations of the places the copy goes: the defaults have an upper memory block.
UPPER = ""
EMS_ONLY = "[dos]\numb=false"
NEITHER = "[dos]\numb=false\nems=false"
MACHINES = [("upper memory (defaults)", UPPER), ("EMS (umb=false)", EMS_ONLY),
            ("conventional (umb=false, ems=false)", NEITHER)]
TICK_MS = 1000 / 18.2065


def symbols(elf):
    out = subprocess.run(["nm", "-S", elf], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            table[f[3]] = (int(f[0], 16), int(f[1], 16))
        elif len(f) == 3:
            table[f[2]] = (int(f[0], 16), 0)
    return table


def generated_file(path, memory=True):
    with open(path, "w", newline="\n") as f:
        if memory:
            f.write(".REMARK MEMORY 65520\n")
        for i in range(1024):
            f.write(".FRAME F%07d\n.TITLE Frame %d\nText of frame %d; next ~FF%07d~E.\n"
                    % (i, i, i, (i + 1) % 1024))


def session(tavik, help_file, cycles, program=None, extra=UPPER, books=()):
    src = tempfile.mkdtemp(prefix="tavik-bench-")
    shutil.copy(tavik, os.path.join(src, "TAVIK.COM"))
    shutil.copy(help_file, os.path.join(src, "HELP.HLP"))
    for book in books:  # a shelf's books beside it, under their own names
        shutil.copy(book, os.path.join(src, os.path.basename(book)))
    lines = ["@echo off", "TAVIK HELP.HLP", "echo READY"]
    if program:
        shutil.copy(program, os.path.join(src, "PROGRAM.COM"))
        lines.append("PROGRAM")
    try:
        return dosbox_session.start(src, lines + ["COMMAND"], cycles=cycles, timeout=60, extra=extra)
    finally:
        shutil.rmtree(src, ignore_errors=True)


def environment_block(s, psp):
    """The memory block just below the copy's program block, where DOS put its environment:
    (paragraphs, owner), found as the control block whose chain link leads to the copy's."""
    program_mcb = psp - 1
    for seg in range(program_mcb - 1, max(program_mcb - 0x400, 0), -1):
        head = s.peek(seg, 0, 5)
        size = int.from_bytes(head[3:5], "little")
        if head[0] in (0x4D, 0x5A) and seg + size + 1 == program_mcb:
            return size, int.from_bytes(head[1:3], "little")
    return None


def footprint(name, tavik, syms, help_file, environment=False, books=(), quiet=False):
    """Prints the copy's resident figures; gives the heap in use, or None when not resident."""
    s = session(tavik, help_file, "max", extra=NEITHER, books=books)
    try:
        if not s.wait_for_text("READY", 30):
            raise RuntimeError("no prompt:\n" + "\n".join(s.screen_text()))
        psp = s.resident_psp()
        if psp is None:
            text = "".join(s.screen_text())
            m = re.search(r"Not enough resident memory.*?MEMORY (?:to at least )?(\d+)( paragraphs)?", text)
            said = ("%d bytes needed" % (int(m.group(1)) * (16 if m.group(2) else 1))) if m else text.strip()
            print("%-34s not resident; Tavik's own check: %s" % (name, said))
            return
        at, _ = syms["gProgram"]
        # HeapState opens Program (its PlatformState comes first): start, limit, top, floor,
        # highWater (4 bytes each)
        heap = s.peek(psp, at, 20)
        start, limit, top, floor, high = (int.from_bytes(heap[i:i + 4], "little") for i in range(0, 20, 4))
        image = syms["__bss_end"][0]
        if start != image:
            raise RuntimeError("heap bookkeeping not where expected (start %04X)" % start)
        # Above the pop-up stack: the link table, the saved screen and the History.
        stack, top = syms["POPUP_STACK_BYTES"][0], syms["POPUP_TOP_BYTES"][0]
        kept = syms["DEFAULT_RESIDENT_BYTES"][0]
        total = image + (high - start) + stack + top
        if quiet:
            return high - start
        print("%-34s image %5d  heap %5d  stack %5d+%d  total %5d  of %d: %s"
              % (name, image, high - start, stack, top, total, kept,
                 "fits" if total <= kept else "does not fit (%d bytes over)" % (total - kept)))
        if environment:
            # Going resident gives the environment back (PSP:2Ch is 0 after it): MEM then lists
            # none of Tavik's, and the block and its control block are free for the next program.
            block = environment_block(s, psp)
            pointer = int.from_bytes(s.peek(psp, 0x2C, 2), "little")
            if block is None:
                print("environment: no block found below the copy's")
            else:
                # The session's next program (a COMMAND) may have taken the block since.
                size, owner = block
                fate = ("kept resident" if owner == psp else "given back on going resident" +
                        (", now another program's" if owner else ", free"))
                print("environment: %d bytes %s (%d paragraphs and the control block); PSP:2Ch = %04X"
                      % ((size + 1) * 16, fate, size, pointer))
    finally:
        s.stop()
    return high - start


def frame_lines(first, count):
    return "".join(".FRAME F%07d\n.TITLE Frame %d\nText of frame %d; next ~FF%07d~E.\n"
                   % (i, i, i, (i + 1) % 1024) for i in range(first, first + count))


def shelf_heap(tavik, syms, tmp, books, frames, tavik_sq=None):
    """The heap in use of HELP.HLP as a shelf (no frames of its own) of books of frames / books
    frames each (8-character names, as the generated file), squeezed with tavik_sq when given;
    books 0: the frames in HELP.HLP alone."""
    folder = tempfile.mkdtemp(dir=tmp)
    shelf = os.path.join(folder, "SHELF.HLP")
    paths = []
    with open(shelf, "w", newline="\n") as f:
        if books == 0:
            f.write(frame_lines(0, frames))
        for b in range(books):
            name = "BOOK%d.HLP" % b
            path = os.path.join(folder, name)
            with open(path, "w", newline="\n") as book:
                book.write(frame_lines(b * (frames // books), frames // books))
            if tavik_sq:
                name = "BOOK%d.HQP" % b
                subprocess.run([tavik_sq, "-o", os.path.join(folder, name), path], check=True,
                               stdout=subprocess.DEVNULL)
                path = os.path.join(folder, name)
            paths.append(path)
            f.write(".REMARK INCLUDE %s\n" % name)
    return footprint("", tavik, syms, shelf, books=paths, quiet=True)


# The resident code every copy holds for a shelf, a file alone too: the ways into the shelf's
# code, which the copy of a shelf alone keeps (.shelf_only, at the heap's first bytes).
SHELF_SYMBOLS = ["frameFile(", "closeBook()", "findLinkTarget("]


def shelf_code_bytes(elf):
    out = subprocess.run(["nm", "-S", "-C", elf], capture_output=True, text=True, check=True).stdout
    code = 0
    for line in out.splitlines():
        f = line.split(None, 3)
        if len(f) == 4 and any(f[3].startswith(n) for n in SHELF_SYMBOLS):
            code += int(f[1], 16)
    return code


def shelf_figures(tavik, syms, elf, tavik_sq):
    """The resident bytes a shelf adds: per book (plain and squeezed), once per shelf, per frame."""
    with tempfile.TemporaryDirectory() as tmp:
        one = shelf_heap(tavik, syms, tmp, 0, 256)
        two, four = shelf_heap(tavik, syms, tmp, 2, 256), shelf_heap(tavik, syms, tmp, 4, 256)
        twoq, fourq = (shelf_heap(tavik, syms, tmp, 2, 256, tavik_sq), shelf_heap(tavik, syms, tmp, 4, 256, tavik_sq))
        more = shelf_heap(tavik, syms, tmp, 4, 512)
        alone = shelf_heap(tavik, syms, tmp, 0, 512)
    if None in (one, two, four, twoq, fourq, more, alone):
        print("shelf: a file did not stay resident")
        return
    book, bookq = (four - two) / 2, (fourq - twoq) / 2
    print("A shelf (heap bytes in DOSBox; books C:\\BOOKn.HLP, 8-character frame names):")
    print("  per book: %.0f plain, %.0f squeezed (its file's structures, its full name; a squeezed one's"
          " decoding tree)" % (book, bookq))
    print("  once per shelf: %.0f (the shelf's resident code, %d bytes at the heap's start; the book table;"
          " the full name of the file started)" % (two - one - 2 * book, syms["__shelf_code_bytes"][0]))
    print("  per frame: %.1f on a shelf, %.1f in one file (its name and its place in F2's order)"
          % ((more - four) / 256, (alone - one) / 256))
    print("  resident code every copy holds for a shelf: %d bytes (%s)" % (shelf_code_bytes(elf), ", ".join(
        n.rstrip("(") for n in SHELF_SYMBOLS)))


def frame_complete(s):
    attributes = s.attributes()
    return (any(POPUP_TEXT in r for r in s.screen_text())
            and 0x70 in attributes[2 * 80:24 * 80])


def free_memory(text):
    """MEMFREE.COM's line: conventional and upper memory in bytes, EMS pages in bytes."""
    m = re.match(rb"C ([0-9A-F]{4}) U ([0-9A-F]{4}) E ([0-9A-F]{4})", text.strip())
    if not m:
        raise RuntimeError("no MEMFREE line: %r" % text)
    c, u, e = (int(v, 16) for v in m.groups())
    return c * 16, u * 16, e * 16384


def places(tavik, sample, memfree):
    """The memory the copy holds in each machine, and whether -u gives it back."""
    with tempfile.TemporaryDirectory() as src:
        shutil.copy(tavik, os.path.join(src, "TAVIK.COM"))
        shutil.copy(memfree, os.path.join(src, "MEMFREE.COM"))
        shutil.copy(sample, os.path.join(src, "HELP.HLP"))
        with open(sample, "rb") as f, open(os.path.join(src, "LOW.HLP"), "wb") as g:
            g.write(b".REMARK LOW\r\n" + f.read())
        runs = MACHINES + [("LOW (defaults, .REMARK LOW)", UPPER)]
        for name, extra in runs:
            help_file = "LOW.HLP" if "LOW" in name else "HELP.HLP"
            drive, out = dosbox_run.run(src, ["MEMFREE > A.TXT", "TAVIK %s > T.TXT" % help_file, "MEMFREE > B.TXT",
                                              "TAVIK -u > U.TXT", "MEMFREE > C.TXT"], timeout=60, extra=extra)
            shutil.rmtree(drive, ignore_errors=True)
            if b"Tavik is now resident" not in out.get("T.TXT", b""):
                raise RuntimeError("%s: not resident:\n%r" % (name, out.get("T.TXT")))
            before, resident, after = (free_memory(out[n]) for n in ("A.TXT", "B.TXT", "C.TXT"))
            held = [b - r for b, r in zip(before, resident)]
            print("%-38s conventional %5d  upper %5d  EMS %5d bytes held; -u gave %s back"
                  % (name, held[0], held[1], held[2], "everything" if after == before else
                     "NOT everything (%r before, %r after)" % (before, after)))


def latency(tavik, help_file, cycles, rounds, program=None, word=None, quiet=False, extra=UPPER, label=""):
    """Ticks from Alt-/ to the complete frame for each round; word is typed at the prompt first."""
    s = session(tavik, help_file, cycles, program, extra)
    try:
        if not s.wait_for_text("READY", 600):
            raise RuntimeError("no prompt at %s" % cycles)
        if program:
            if not s.wait_for_text("FILELOOP running", 60):
                raise RuntimeError("FILELOOP did not start at %s" % cycles)
        if word:
            time.sleep(0.3)
            s.type(word)
        up, down = [], []
        for _ in range(rounds):
            time.sleep(0.3)
            before = s.screen()
            t0 = s.ticks()
            s.key("alt+slash")
            # The frame is complete once the navigation highlights its first link (0x70 in the
            # text rows): the status bar, drawn first, only shows that the pop-up has begun.
            while not frame_complete(s):
                time.sleep(0.001)
            t1 = s.ticks()
            s.key("Escape")
            while s.screen() != before:
                time.sleep(0.001)
            t2 = s.ticks()
            up.append(t1 - t0)
            down.append(t2 - t1)
        if quiet:
            return up
        print("%scycles=%-11s %-7s hotkey to complete frame: %s ticks (mean %.1f ms); Esc to restored: %s ticks (mean %.1f ms)"
              % (label, cycles, "program" if program else "prompt", up, sum(up) / rounds * TICK_MS, down,
                 sum(down) / rounds * TICK_MS))
    finally:
        s.stop()
    return up


# What the index (F2), the search (F4, /) and the pages of long frames add to the image: the
# functions that only they use and the index's screen state. Their lines inside showFrame and
# navigateLinks and their fields of ViewerState (about 50 bytes) are not counted here.
FINDING_SYMBOLS = ["runIndex()", "runSearch()", "searchFrame(", "drawBar(", "drawPart(", "paintCells(",
                   "readFrameLine(", "readTextLine(", "dropMarkup(", "biosTicks()"]


def finding_bytes(elf):
    out = subprocess.run(["nm", "-S", "-C", elf], capture_output=True, text=True, check=True).stdout
    code = 0
    for line in out.splitlines():
        f = line.split(None, 3)
        if len(f) == 4 and any(f[3].startswith(n) or f[3].endswith("::view") for n in FINDING_SYMBOLS):
            code += int(f[1], 16)
    return code


# What the keys screen (F1), the word a user means, the aliases and the search match's own
# attribute add to the image: the functions and tables that only they have. Their lines inside
# navigateLinks, runIndex, pickFrame, showFrame and namedFrame, and their fields of ViewerState
# and SourceState, are not counted here.
FINDING_HELP_PARTS = [
    ("keys screen (F1)", ["showKeys()", "(anonymous namespace)::KeyTable", "(anonymous namespace)::Words"], None),
    ("word a user means", ["(anonymous namespace)::classesOf(", "(anonymous namespace)::Classes",
                           "(anonymous namespace)::runAt("], None),
    ("aliases", ["(anonymous namespace)::aliasNamed(", "(anonymous namespace)::nameOf("], 1024),
    ("search match's attribute", ["paintMatch()"], None),
]


def symbol_bytes(elf, names):
    out = subprocess.run(["nm", "-S", "-C", elf], capture_output=True, text=True, check=True).stdout
    total = 0
    for line in out.splitlines():
        f = line.split(None, 3)
        if len(f) == 4 and any(f[3].startswith(n) for n in names):
            total += int(f[1], 16)
    return total


def alias_heap_bytes(help_file):
    """The heap the aliases of a plain help file take: for each ALIAS line of a frame that
    exists, its word and NUL, its frame number (2 bytes) and its place in the index (2)."""
    with open(help_file, "rb") as f:
        lines = [l.rstrip(b"\r\n") for l in f]
    names = {l[l.index(b" ") + 1:].upper() if b" " in l else b"" for l in lines if l.startswith(b".FRAME")}
    total = count = 0
    for l in lines:
        if l.startswith(b".REMARK ALIAS "):
            parts = l[14:].lstrip(b" ").split(b" ", 1)
            if len(parts) == 2 and parts[0] and parts[1].strip(b" ").upper() in names:
                total += len(parts[0]) + 5
                count += 1
    return total, count


# What the paste (F5) and the mouse add to the image: the functions and tables only they use,
# and the stub's assembly entries of theirs (each up to the next symbol). Their lines inside
# other functions (navigateLinks, runIndex, showFrame, readKey, runPopup, popupSwitch, the
# INT 09h and INT 21h entries), their rows of the keys screen and their fields are not counted
# here (bench/README gives the whole against the build before them); their memory (the
# paste's keys and the mouse driver's saved state) lies over the link table and costs nothing
# of its own. mouseDriver runs at start-up only.
# The link under a click is found by linkAt, which the display shares (a new search match's
# link), and is not counted here; usKey is the tests' (the DOS build makes the keys inside
# pasteOnOwnStack).
PASTE_MOUSE_SYMBOLS = ["mouseBegin(", "mouseEnd()", "mouseHide()", "mousePoll()", "markBegin(", "markLines()",
                       "takeLine(", "usKey(", "keysHandlerBody", "pasteOnOwnStack",
                       "(anonymous namespace)::mouseCall(", "(anonymous namespace)::ScanOf",
                       "mouseBegin(unsigned char*)::calls"]
PASTE_MOUSE_ENTRIES = ["pasteOn", "keysHandler", "pasteFeed", "pasteKeyPressed", "mouseHandler"]


def paste_mouse_bytes(elf):
    code = symbol_bytes(elf, PASTE_MOUSE_SYMBOLS)
    listed = subprocess.run(["nm", "-n", elf], capture_output=True, text=True, check=True).stdout.split("\n")
    places = [(int(f[0], 16), f[2]) for f in (line.split() for line in listed) if len(f) == 3]
    for i, (at, name) in enumerate(places):
        if name in PASTE_MOUSE_ENTRIES:
            code += next(a for a, _ in places[i + 1:] if a > at) - at
    return code


def frames_in(help_file):
    with open(help_file, "rb") as f:
        return sum(1 for line in f if line.startswith(b".FRAME"))


def main(argv):
    if len(argv) < 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tavik_sq = next((a.split("=", 1)[1] for a in argv if a.startswith("--tavik-sq=")), None)
    argv = [a for a in argv if not a.startswith("--tavik-sq=")]
    tavik, elf, sample, probe = argv[1:5]
    fileloop = argv[5] if len(argv) > 5 else None
    rounds = int(argv[6]) if len(argv) > 6 else 5
    os.environ.setdefault("TAVIK_PROBE_COM", probe)
    syms = symbols(elf)
    print("Resident footprint (TAVIK.COM in DOSBox, bytes from the PSP):")
    footprint(os.path.basename(sample), tavik, syms, sample, environment=True)
    # The speed work's bounds, against the tree it began from: its image (PSP to the end of
    # .bss) 25992 bytes, and 29400 bytes of heap for the start-up below the start-up-only code.
    # The room of a file alone: up to the start-up-only code every start runs (a shelf's start-up
    # code below it is room for a file alone).
    image, ceiling = syms["__bss_end"][0], syms["__shelf_startup_end"][0]
    print("image %d bytes (goal: at most %d, 512 more than when the speed work began); start-up heap"
          " room %d bytes (goal: at least 29400)" % (image, 25992 + 512, ceiling - image))
    code = finding_bytes(elf)
    print("index, search and long frames: %d bytes of code and data (goal 3072), and 2 bytes a"
          " frame of heap: %d for %s, 2049 for 1024 frames" % (code, 2 * frames_in(sample) + 1,
                                                            os.path.basename(sample)))
    for part, names, goal in FINDING_HELP_PARTS:
        print("%s: %d bytes of code and data%s" % (part, symbol_bytes(elf, names),
                                                   " (goal: at most %d beside the heap)" % goal if goal else ""))
    heap, count = alias_heap_bytes(sample)
    print("aliases on the heap: %d bytes for the %d of %s (5 bytes and the word each)"
          % (heap, count, os.path.basename(sample)))
    print("paste and mouse: %d bytes of code and data in their own functions, tables and stub entries"
          " (goal for all they add: at most 2560 with the paste's text, whose keys and the mouse driver's"
          " saved state lie over the link table)" % paste_mouse_bytes(elf))
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "BIG.HLP")
        generated_file(big)
        footprint("1024 frames, 8-character names", tavik, syms, big)
        generated_file(big, memory=False)
        footprint("the same, default memory", tavik, syms, big)
    if tavik_sq:
        shelf_figures(tavik, syms, elf, tavik_sq)
    if fileloop:
        print("Where the copy lives (MEMFREE.COM before, while resident and after -u, the sample file):")
        places(tavik, sample, os.path.join(os.path.dirname(fileloop), "MEMFREE.COM"))
    print("Pop-up latency (BIOS ticks of 54.9 ms, %d rounds, sample file), at the prompt%s:"
          % (rounds, " and over FILELOOP.COM" if fileloop else ""))
    means = {}
    for cycles in ("fixed 300", "fixed 3000"):
        for name, extra in MACHINES:
            label = "%-38s " % name
            up = latency(tavik, sample, cycles, rounds, extra=extra, label=label)
            means[(name, cycles)] = sum(up) / len(up)
            if fileloop:
                latency(tavik, sample, cycles, rounds, fileloop, extra=extra, label=label)
    for cycles in ("fixed 300", "fixed 3000"):
        ems, conventional = means[(MACHINES[1][0], cycles)], means[(MACHINES[2][0], cycles)]
        print("cycles=%-11s the pop-up at the prompt with EMS %.1f ticks, in conventional memory %.1f (goal: within 1): %s"
              % (cycles, ems, conventional, "met" if abs(ems - conventional) <= 1 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
