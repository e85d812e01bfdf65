#!/usr/bin/env python3
"""The DOS commands book's examples, run in DOSBox and checked against what their frames say.

book_examples_test.py DOS.md CASE runs one case of the table below; --list names the cases.
Each case takes a code block of a frame, read from the book at run time (the first block of
the frame that holds a given line), runs the lines it names in DOSBox's own shell, and compares
the output and the files left on the drives with what the frame says. The frame's own words
that a check rests on are in `says`, and must still stand in the frame: a book edit that
changes a claim fails here until the case is looked at again. Drive C: is a fresh folder, A:
another one mounted as a floppy. Only examples DOSBox's shell can run are in the table: it has
no FOR, no PROMPT, no pipes, no wildcards in REN, no `+` between blanks in COPY, no /S, /O or
/A: in DIR, no CHOICE /T, no SUBST /D and no external DOS programs (XCOPY, FIND, SORT, MORE).

How a case runs: the lines become a batch file (NAME.BAT, X.BAT unless the frame names it) and
each run is `COMMAND /C NAME ARGS >> OUT.TXT` (with `< KEYSn.TXT` for the keys a run types), so
everything the lines write to standard output is caught. A block of lines typed at the prompt
(`prompt`) runs after @ECHO OFF, as the lines would show at the prompt with none of the batch's
echo. Two kinds of case run with CALL instead, their after lines writing OUT.TXT themselves:
those that CALL another batch file, since DOSBox's COMMAND /C stops after the first CALL
returns, and those whose lines redirect their own output, since DOSBox's shell then loses the
redirection of the COMMAND /C around them.
"""
import os
import re
import shutil
import sys
import tempfile

import dosbox_run

# Marks in the file lists: a directory, a file of any content, and a file that must be gone.
DIR = object()
THERE = object()
GONE = object()

# DOSBox's own lines that MS-DOS writes differently or not at all; the checks skip them. COPY
# names each source it copies and counts them; MOUNT and SUBST report the folder they mount.
NOISE = [re.compile(p) for p in (
    r" +\d+ File\(s\) copied\.",
    r" [A-Z0-9_~$!#&-]{1,8}(\.[A-Z0-9_~$!#&-]{1,3})?",
    r"Drive [A-Z] is mounted as .*",
)]

# A DIR listing: its heading, its entries (name, extension, size or <DIR>, date), and the volume
# and summary lines around them.
LISTING_HEADING = re.compile(r" ?Directory of +([A-Z]:\\[^ ]*?)\\?\.?")
LISTING_ENTRY = re.compile(r"(\S+) +(?:(\S{1,3}) +)?(?:<DIR>|[\d,]+) .*")
LISTING_OTHER = re.compile(r" *\d+ (?:[Ff]ile|[Dd]ir)\(s\) .*| Volume (?:in drive|Serial Number) .*")

# CHOICE's question and the key typed: "Text [Y,N]?Y".
CHOICE_ANSWER = re.compile(r"(\[[A-Z](?:,[A-Z])*\]\?[A-Z])(?!\r\n)")

REPORT = b"Quarterly report\r\nAll figures in KB.\r\n"
GAME = bytes(range(256)) + b"\x1aafter the Ctrl-Z\r\n"


def exit_program(status):
    """A .COM that ends with the exit status given: MOV AX,4C00h+status; INT 21h."""
    return bytes([0xB8, status, 0x4C, 0xCD, 0x21])


def case(frame, block, **kw):
    c = dict(frame=frame, block=block, lines=None, name="X", prompt=False, by_call=False, runs=[""],
             before=[], after=[], after_each=[], files={}, floppy={}, says=[], out=[], files_after={})
    c.update(kw)
    return c


# name: the frame, a line of its code block (the first block that holds it), and:
#   lines        the block's lines to run (from 1; all when not given)
#   prompt       lines typed at the prompt, run with echo off, rather than a batch file
#   name, runs   the batch file's name, and its runs: parameters, or (parameters, keys typed)
#   before, after, after_each   the test's own lines around the example's
#   by_call      run with CALL, the after lines writing OUT.TXT themselves (see above)
#   files, floppy               C: and A: before (a name ending in \ is a directory)
#   says         the frame's words the checks rest on
#   out          the output lines (a pattern matches a whole line); files_after the drives after
CASES = {
    "wildcards": case(
        "Wildcards", "DEL *.BAK", lines=[2, 3], prompt=True,
        files={"OLD.BAK": b"1", "NOTES.BAK": b"2", "NOTES.TXT": b"3", "IN\\": DIR},
        floppy={"ONE.TXT": b"one", "TWO.DAT": b"two"},
        says=["*.* every file", "`*.TXT` is every file ending in .TXT"],
        files_after={"C:\\OLD.BAK": GONE, "C:\\NOTES.BAK": GONE, "C:\\NOTES.TXT": b"3",
                     "C:\\IN\\ONE.TXT": b"one", "C:\\IN\\TWO.DAT": b"two"}),
    "paths": case(
        "Paths", "DIR C:\\DOS\\*.SYS", prompt=True, after=["CD"],
        files={"DOS\\": DIR, "DOS\\HIMEM.SYS": b"h", "DOS\\EDIT.COM": b"e"},
        says=["A path that begins with a backslash starts at the root of the drive"],
        out=["DIR C:\\DOS: HIMEM.SYS", "C:\\DOS"]),
    "copy": case(
        "COPY", "COPY REPORT.TXT A:\\", lines=[1, 2, 4], prompt=True,
        files={"REPORT.TXT": REPORT, "PLAN.TXT": b"plan\r\n", "BACKUP\\": DIR, "GAME.EXE": GAME},
        says=["Wildcards copy many files at once", "/B binary: the whole file is copied"],
        files_after={"A:\\REPORT.TXT": REPORT, "C:\\BACKUP\\REPORT.TXT": REPORT,
                     "C:\\BACKUP\\PLAN.TXT": b"plan\r\n", "A:\\GAME.EXE": GAME}),
    "ren": case(
        "REN", "REN LETTER.TXT LETTER.OLD", lines=[1], prompt=True, files={"LETTER.TXT": b"Dear\r\n"},
        says=["Renames one file"], out=[],
        files_after={"C:\\LETTER.TXT": GONE, "C:\\LETTER.OLD": b"Dear\r\n"}),
    "type": case(
        "TYPE", "TYPE README.TXT", lines=[1], prompt=True,
        files={"README.TXT": b"Read me\r\nfirst.\r\n\x1aNot shown\r\n"},
        says=["Shows a text file on the screen. It stops at the first Ctrl-Z"], out=["Read me", "first."]),
    "cd": case(
        "CD", "CD C:\\WINDOWS\\SYSTEM", prompt=True, after_each=["CD"],
        files={"DOS\\": DIR, "WINDOWS\\SYSTEM\\": DIR},
        says=["`CD ..` goes one level up", "CD alone shows the current directory"],
        out=["C:\\DOS", "C:\\", "C:\\WINDOWS\\SYSTEM"]),
    "md": case(
        "MD", "MD C:\\DATA\\2024", prompt=True, says=["make a tree one level at a time"], out=[],
        files_after={"C:\\DATA": DIR, "C:\\DATA\\2024": DIR}),
    "rd": case(
        "RD", "RD C:\\OLD", prompt=True, files={"OLD\\": DIR, "OLD\\A.TMP": b"a", "OLD\\B.TMP": b"b"},
        says=["Removes an empty directory"], out=[], files_after={"C:\\OLD": GONE}),
    "path": case(
        "PATH", "PATH %PATH%;C:\\GAMES", before=["@ECHO OFF"], after=["PATH"],
        says=["The second example, in a batch file, adds a directory to the list"],
        out=["PATH=C:\\DOS;C:\\WINDOWS;C:\\UTIL;C:\\GAMES"]),
    "subst": case(
        "SUBST", "SUBST X: C:\\WORK\\PROJECT", lines=[1], prompt=True,
        after=["IF EXIST X:\\PLAN.TXT ECHO X: holds PLAN.TXT"], files={"WORK\\PROJECT\\PLAN.TXT": b"plan"},
        says=["makes X: the project directory"], out=["X: holds PLAN.TXT"]),
    "if": case(
        "IF", "IF NOT EXIST C:\\TEMP\\NUL MD C:\\TEMP", before=["@ECHO OFF", "E0"],
        after=["GOTO END", ":NOARGS", "ECHO no parameter", "GOTO END", ":FAILED", "ECHO failed", ":END"],
        runs=["A", "A", ""], files={"AUTOEXEC.BAT": b"PROMPT $P$G\r\n", "E0.COM": exit_program(0)},
        says=["Adding \\NUL tests for a directory", "NOT turns it round"],
        out=["Done", "Done", "no parameter"],
        files_after={"C:\\AUTOEXEC.OLD": b"PROMPT $P$G\r\n", "C:\\TEMP": DIR}),
    "errorlevel": case(
        "ERRORLEVEL", "IF ERRORLEVEL 3 GOTO THREE", before=["@ECHO OFF", "%1"],
        after=["ECHO none", "GOTO END", ":THREE", "ECHO three", "GOTO END", ":TWO", "ECHO two", "GOTO END",
               ":ONE", "ECHO one", ":END"],
        runs=["E0", "E1", "E2", "E3", "E5"], files={"E%d.COM" % n: exit_program(n) for n in (0, 1, 2, 3, 5)},
        says=["`IF ERRORLEVEL n` is true when the code is n or more, so test the highest values first"],
        out=["none", "one", "two", "three", "three"]),
    "goto": case(
        "GOTO", "ECHO Give the name of a file to copy.", runs=["REPORT.TXT", ""], files={"REPORT.TXT": REPORT},
        says=["Goes on at the line after `:label`"],
        out=["Give the name of a file to copy."], files_after={"A:\\REPORT.TXT": REPORT}),
    "choice": case(
        "CHOICE", "CHOICE /C:WDQ Windows, DOS or Quit", runs=[("", "D"), ("", "Q"), ("", "W")],
        files={"WIN.BAT": b"@ECHO Windows starts\r\n"},
        says=["sets [ERRORLEVEL](#errorlevel) to its place in the list: 1 for the first key, 2 for the second"],
        out=[re.compile(r"Windows, DOS or Quit ?\[W,D,Q\]\?D"), "Staying in DOS.",
             re.compile(r"Windows, DOS or Quit ?\[W,D,Q\]\?Q"),
             re.compile(r"Windows, DOS or Quit ?\[W,D,Q\]\?W"), "Windows starts"]),
    "parameters": case(
        "%0-%9", "REM SAVE.BAT: copy a file to a floppy", name="SAVE", runs=["REPORT.TXT", ""],
        files={"REPORT.TXT": REPORT},
        says=["Typed as `SAVE REPORT.TXT`, %0 is SAVE and %1 REPORT.TXT", "A parameter not given is empty"],
        out=["Usage: SAVE file"], files_after={"A:\\REPORT.TXT": REPORT}),
    "shift": case(
        "SHIFT", "GOTO NEXT", runs=[" ".join("F%d.TXT" % n for n in range(1, 12))],
        files={"F%d.TXT" % n: b"file %d" % n for n in range(1, 12)},
        says=["the tenth word becomes %9. This reaches more than nine parameters"],
        files_after={"A:\\F%d.TXT" % n: b"file %d" % n for n in range(1, 12)}),
    "batch_variables": case(
        "Batch variables", "SET BACKUP=A:\\", runs=["REPORT.TXT"], before=["@PATH C:\\DOS"],
        after=['IF "%BACKUP%"=="" ECHO BACKUP is not set', "PATH"], files={"REPORT.TXT": REPORT},
        says=["set it to nothing (`SET NAME=`) to remove it"],
        out=["Copied to A:\\", "BACKUP is not set", "PATH=C:\\DOS;C:\\TOOLS"],
        files_after={"A:\\REPORT.TXT": REPORT}),
    "set": case(
        "SET", "SET DIRCMD=/O /P", prompt=True, lines=[2, 3, 4], after=["ECHO [%DIRCMD%] [%TEMP%]"],
        says=["`SET name=` removes it"], out=["[/O /P] []"]),
    "echo": case(
        "ECHO", "ECHO Backing up the letters...", lines=[1, 2, 3],
        says=["`ECHO.` shows an empty line", "a line that begins with @ is not shown either"],
        out=["Backing up the letters...", ""]),
    "redirection": case(
        "Redirection", "DIR > FILES.TXT", lines=[1, 2, 4], prompt=True, files={"FILES.TXT": b"old list\r\n"},
        floppy={"ON.A": b"a"}, by_call=True, after=["TYPE FILES.TXT > OUT.TXT"],
        says=["command > file write the output to file (replacing it)",
              "command >> file add the output to the end of file"],
        out=[re.compile(r"DIR C:\\: .*"), "DIR A:\\: ON.A"], files_after={"A:\\FILES.TXT": THERE}),
    "call": case(
        "CALL", "CALL SETENV.BAT", by_call=True, after=["ECHO after the calls WHERE=%WHERE% >> OUT.TXT"],
        files={"SETENV.BAT": b"SET WHERE=C:\\WORK\r\n", "BACKUP.BAT": b"@ECHO Backing up %1 to %2 >> OUT.TXT\r\n"},
        says=["goes on with the next line of this one", "variables it sets stay set"],
        out=["Backing up C: to A:", "after the calls WHERE=C:\\WORK"]),
    "batch_examples_ask": case(
        "Batch examples", "CHOICE /C:YN Delete the temporary files", runs=[("", "N"), ("", "Y")],
        after=["DIR C:\\TEMP"], files={"TEMP\\A.TMP": b"a", "TEMP\\KEEP.TXT": b"k"},
        says=["Ask before a dangerous step"],
        out=[re.compile(r"Delete the temporary files ?\[Y,N\]\?N"), "DIR C:\\TEMP: A.TMP KEEP.TXT",
             re.compile(r"Delete the temporary files ?\[Y,N\]\?Y"), "DIR C:\\TEMP: KEEP.TXT"]),
    "command": case(
        "COMMAND", "COMMAND /C DIR A: > LIST.TXT", lines=[1], prompt=True, floppy={"ON.A": b"a"},
        by_call=True, after=["TYPE LIST.TXT > OUT.TXT"], says=["/C cmd    run the command, then end"],
        out=["DIR A:\\: ON.A"]),
}


def frames(markdown):
    """{frame name: (its Markdown text, [code blocks as lists of lines])}, the frames named as
    tavik-md names them: a heading of level 1 or 2, up to its " - "."""
    out = {}
    name, text, blocks, block = None, [], [], None
    for line in markdown.split("\n"):
        if block is not None:
            if line.startswith("```"):
                blocks.append(block)
                block = None
            else:
                block.append(line)
            text.append(line)
            continue
        m = re.match(r"#{1,2} (.+?)(?: - .*)?$", line)
        if m:
            if name is not None:
                out[name] = ("\n".join(text), blocks)
            name, text, blocks = m.group(1), [], []
            continue
        if line.startswith("```"):
            block = []
        text.append(line)
    if name is not None:
        out[name] = ("\n".join(text), blocks)
    return out


def flat(text):
    return " ".join(text.split())


def example_lines(c, book):
    """The lines of the case's block that it runs, or an error message."""
    if c["frame"] not in book:
        return None, "the book has no frame %s" % c["frame"]
    text, blocks = book[c["frame"]]
    for phrase in c["says"]:
        if flat(phrase) not in flat(text):
            return None, "the frame %s no longer says: %s" % (c["frame"], phrase)
    found = [b for b in blocks if c["block"] in b]
    if not found:
        return None, "the frame %s has no code block with the line %r" % (c["frame"], c["block"])
    block = found[0]
    picked = block if c["lines"] is None else [block[i - 1] for i in c["lines"]]
    return picked, None


def place(root, path, data):
    full = os.path.join(root, *path.rstrip("\\").split("\\"))
    if data is DIR:
        os.makedirs(full, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def host_path(drives, dos_path):
    """The host path of C:\\... or A:\\..., found without regard to letter case."""
    here = drives[dos_path[0]]
    for part in dos_path[3:].split("\\"):
        names = {n.upper(): n for n in os.listdir(here)} if os.path.isdir(here) else {}
        if part.upper() not in names:
            return None
        here = os.path.join(here, names[part.upper()])
    return here


def shown(out):
    """The lines of OUT.TXT, with DOSBox's own chatter left out and each DIR listing made one
    line, "DIR C:\\DOS: HIMEM.SYS EDIT.COM", of the names it lists but . and .. (DOSBox and DOS
    lay a listing out differently)."""
    # DOSBox's CHOICE ends no line after the key typed, as DOS's does.
    text = CHOICE_ANSWER.sub("\\1\r\n", out.decode("cp437"))
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    shown = []
    listing = None
    for line in (l.rstrip() for l in lines):
        heading = LISTING_HEADING.fullmatch(line)
        entry = LISTING_ENTRY.fullmatch(line)
        if heading:
            listing = len(shown)
            shown.append("DIR %s:" % heading.group(1))
        elif listing is not None and (LISTING_OTHER.fullmatch(line) or line == ""):
            pass
        elif listing is not None and entry:
            if entry.group(1) not in (".", ".."):
                shown[listing] += " " + entry.group(1) + ("." + entry.group(2) if entry.group(2) else "")
        elif not any(p.fullmatch(line) for p in NOISE):
            listing = None
            shown.append(line)
    return shown


def compare_lines(want, got):
    if len(want) != len(got):
        return False
    for w, g in zip(want, got):
        if not (w.fullmatch(g) if hasattr(w, "fullmatch") else w == g):
            return False
    return True


def run_case(book_path, name):
    c = CASES[name]
    with open(book_path, encoding="ascii") as f:
        book = frames(f.read())
    picked, error = example_lines(c, book)
    if error:
        print("%s: %s" % (name, error))
        return 1
    body = list(c["before"]) + (["@ECHO OFF"] if c["prompt"] else [])
    for line in picked:
        body += [line] + c["after_each"]
    body += c["after"]
    work = tempfile.mkdtemp(prefix="tavik-book-")
    drive_files, floppy = os.path.join(work, "c"), os.path.join(work, "a")
    os.makedirs(drive_files)
    os.makedirs(floppy)
    for path, data in c["files"].items():
        place(drive_files, path, data)
    for path, data in c["floppy"].items():
        place(floppy, path, data)
    with open(os.path.join(drive_files, c["name"] + ".BAT"), "wb") as f:
        f.write(dosbox_run.dos_text(body))
    batch = ["@ECHO OFF", "Z:\\MOUNT A %s -t floppy > NUL" % floppy]
    for number, run in enumerate(c["runs"]):
        args, keys = run if isinstance(run, tuple) else (run, None)
        command = ("%s %s" % (c["name"], args)).rstrip()
        if keys is not None:
            with open(os.path.join(drive_files, "KEYS%d.TXT" % number), "wb") as f:
                f.write(keys.encode("ascii"))
            command += " < KEYS%d.TXT" % number
        batch.append("CALL " + command if c["by_call"] else "COMMAND /C %s >> OUT.TXT" % command)
    drive = None
    try:
        drive, produced = dosbox_run.run(drive_files, batch, subfolders=True)
        failures = []
        out = shown(produced.get("OUT.TXT", b""))
        if not compare_lines(c["out"], out):
            failures.append("output\n  want %r\n  got  %r" % (c["out"], out))
        drives = {"C": drive, "A": floppy}
        for path, want in c["files_after"].items():
            got = host_path(drives, path)
            if want is GONE:
                if got is not None:
                    failures.append("%s is still there" % path)
            elif got is None:
                failures.append("%s is missing" % path)
            elif want is DIR or want is THERE:
                if os.path.isdir(got) != (want is DIR):
                    failures.append("%s is %s directory" % (path, "no" if want is DIR else "a"))
            else:
                with open(got, "rb") as f:
                    data = f.read()
                if data != want:
                    failures.append("%s holds %r, not %r" % (path, data[:80], want[:80]))
    finally:
        if drive:
            shutil.rmtree(drive, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("%s (%s): %s" % (name, c["frame"], f))
    print("%s: ran %d line(s) of the frame %s: %s" % (name, len(picked), c["frame"],
                                                     "failed" if failures else "as the frame says"))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print(";".join(CASES))
        return 0
    if len(argv) != 3 or argv[2] not in CASES:
        print("usage: book_examples_test.py DOS.md CASE (cases: %s)" % ", ".join(CASES), file=sys.stderr)
        return 2
    return run_case(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
