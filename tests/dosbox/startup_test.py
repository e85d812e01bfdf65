#!/usr/bin/env python3
"""TAVIK.COM's start-up in DOSBox: its messages byte for byte and its exit statuses.

startup_test.py TAVIK.COM CASE runs one case of the table below; the output file holds exactly
the bytes the program wrote to standard output (CR LF line ends, as it writes them)."""
import os
import shutil
import sys
import tempfile

import dosbox_run

BANNER = (b"Corvane subset Popup program V1.1\r\n"
          b"Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
          b"\r\n")
USAGE = b"Usage: tavik filename\r\n(tavik -u to uninstall)\r\n"


def resident_line(name, key="/"):
    return b"Tavik is now resident with %s. Press Alt-%s to Pop up" % (name.encode(), key.encode())


HELP = (b".TITLE Help for the start-up tests\r\n"
        b".FRAME Index\r\n"
        b"See ~FSecond~E.\r\n"
        b".FRAME Second\r\n"
        b"The second frame.\r\n")

FILES = {
    "HELP.HLP": HELP,
    # The first word FFABh marks a file the program refuses to open.
    "REFUSED.HLP": b"\xab\xff" + HELP,
    "NOFRAME.HLP": b"Plain text\r\nwith no frame line at all\r\n.frame lower case is none\r\n",
    "HOTKEY.HLP": b".REMARK HOTKEY Q 16\r\n" + HELP,
    # The largest file the default resident memory (49152 bytes) must hold: 1024 frames with
    # names of 8 characters, a title and a linked line each, and no MEMORY directive.
    "BIG.HLP": b"".join(b".FRAME F%07d\r\n.TITLE Frame %d\r\nText of frame %d; next ~FF%07d~E.\r\n"
                        % (i, i, i, (i + 1) % 1024) for i in range(1024)),
}

def one_screen_of_help(out):
    """TAVIK /?: the banner and the help, at most 24 lines of at most 79 columns, CR LF each."""
    if not out or not out.startswith(BANNER):
        return "no banner"
    if not out.endswith(b"26 a copy is already resident.\r\n"):
        return "not the help's last line at the end"
    lines = out.split(b"\r\n")[:-1]
    if len(lines) > 24:
        return "%d lines" % len(lines)
    for line in lines:
        if len(line) > 79 or b"\r" in line or b"\n" in line:
            return "line %r" % line
    for word in (b"TAVIK file", b"-u", b"-w", b"-r", b"/u", b"Tab", b"Esc", b"Exit status"):
        if word not in out:
            return "%r not named" % word
    return None


TITLE_39 = "A title of thirty-nine characters: done"
TITLE_45 = "A title of forty-five characters, cut at 39!!"
assert len(TITLE_39) == 39 and len(TITLE_45) == 45

# name: (command line, expected standard output or a check of it, expected exit status)
CASES = {
    "no_argument": ("TAVIK.COM", BANNER + USAGE, 1),
    "missing_file": ("TAVIK.COM NOPE.HLP", BANNER + b"Cannot open file NOPE.HLP\r\n", 1),
    "refused_file": ("TAVIK.COM REFUSED.HLP", BANNER + b"Cannot open file REFUSED.HLP\r\n", 1),
    # With no copy resident an option names a file like any other argument.
    "option_without_copy": ("TAVIK.COM -u", BANNER + b"Cannot open file -u\r\n", 1),
    "slash_option_without_copy": ("TAVIK.COM /u", BANNER + b"Cannot open file /u\r\n", 1),
    # The help, a check of its shape in place of its bytes.
    "help_slash": ("TAVIK.COM /?", one_screen_of_help, 0),
    "help_dash": ("TAVIK.COM -? HELP.HLP", one_screen_of_help, 0),
    "no_frames": ("TAVIK.COM NOFRAME.HLP",
                  BANNER + b"\aNo frames in NOFRAME.HLP - Please uninstall\r\n\r\n"
                  + resident_line("NOFRAME.HLP"), 0),
    "plain_file": ("TAVIK.COM HELP.HLP", BANNER + resident_line("HELP.HLP"), 0),
    # Titles show only in the pop-up; here they must not disturb the run.
    "title_39": ('TAVIK.COM HELP.HLP "%s"' % TITLE_39, BANNER + resident_line("HELP.HLP"), 0),
    "title_45_and_third_argument": ('TAVIK.COM HELP.HLP "%s" THIRD' % TITLE_45,
                                    BANNER + resident_line("HELP.HLP"), 0),
    "hotkey_directive": ("TAVIK.COM HOTKEY.HLP", BANNER + resident_line("HOTKEY.HLP", "Q"), 0),
    "thousand_frames_in_default_memory": ("TAVIK.COM BIG.HLP", BANNER + resident_line("BIG.HLP"), 0),
}
# A DOS device opens under its name with any extension and in any directory, and is no help
# file: NUL reads endless zeros in DOSBox, CON waits for keys.
for _device in ("NUL", "NUL.HLP", "SUB\\NUL", "PRN", "AUX", "CON"):
    CASES["device_" + _device.lower().replace(".", "_").replace("\\", "_")] = (
        "TAVIK.COM " + _device, BANNER + b"Cannot open file %s\r\n" % _device.encode(), 1)


def make_files(folder, com):
    shutil.copy(com, os.path.join(folder, "TAVIK.COM"))
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def run_case(com, name):
    command, want_out, want_status = CASES[name]
    files = tempfile.mkdtemp(prefix="tavik-files-")
    try:
        make_files(files, com)
        batch = ["@ECHO OFF", "MD SUB", command + " > OUT.TXT"] + dosbox_run.status_lines("STATUS.TXT")
        drive, produced = dosbox_run.run(files, batch)
    finally:
        shutil.rmtree(files, ignore_errors=True)
    try:
        failures = []
        out = produced.get("OUT.TXT")
        if callable(want_out):
            fault = want_out(out)
            if fault:
                failures.append("standard output: %s\n  got %r" % (fault, out))
        elif out != want_out:
            failures.append("standard output\n  want %r\n  got  %r" % (want_out, out))
        if "STATUS.TXT" not in produced:
            failures.append("no exit status recorded (did DOSBox run the batch?)")
        else:
            status = dosbox_run.read_status(os.path.join(drive, "STATUS.TXT"))
            if status != want_status:
                failures.append("exit status: want %d, got %d" % (want_status, status))
    finally:
        shutil.rmtree(drive, ignore_errors=True)
    for f in failures:
        print("%s: %s" % (name, f))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print(";".join(CASES))
        return 0
    if len(argv) != 3 or argv[2] not in CASES:
        print("usage: startup_test.py TAVIK.COM CASE (cases: %s)" % ", ".join(CASES), file=sys.stderr)
        return 2
    if not os.path.isfile(argv[1]):
        print("%s was not built (see the DOS build's warnings)" % argv[1])
        return 1
    return run_case(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
