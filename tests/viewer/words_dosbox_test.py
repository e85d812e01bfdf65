#!/usr/bin/env python3
"""The word a user means and aliases, in DOSBox with real keys: lines typed at the prompt, the
cursor moved into them, Alt-/, and the frame the resident TAVIK.COM opens on.

words_dosbox_test.py TAVIK.COM HELPFILE"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_session  # noqa: E402

# The line typed, how many times Left is pressed after it, and the frame's header: its number
# and name. The prompt "C:\>" stands before the line.
CASES = [
    ("type autoexec.bat", 0, " 2: AUTOEXEC.BAT"),    # the whole token
    ("type autoexec.bat", 6, " 2: AUTOEXEC.BAT"),    # inside it
    ("c:\\dos\\xcopy.exe", 0, " 3: XCOPY"),          # the path's last part without extension
    ("c:\\autoexec.bat /y", 18, " 2: AUTOEXEC.BAT"),  # on the drive letter: the last part
    ("c:\\dos\\xcopy.exe", 12, " 4: DOS"),           # a word that is a name: the exact rule
    ("see xcopy.", 0, " 3: XCOPY"),                  # a full stop after the name
    ("type bat", 0, " 1: Batch"),                    # no name is any of them: containment
    ("md c:\\docs", 8, " 5: MKDIR"),                  # an alias, the cursor behind it
    ("c:\\dos\\md.exe", 0, " 5: MKDIR"),              # an alias as a path's last part
    ("mov ah,3Dh", 0, " 6: INT 21h AH=3Dh"),         # an alias of a name with blanks
]


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    tavik, help_file = argv[1:3]
    files = tempfile.mkdtemp(prefix="tavik-words-")
    try:
        shutil.copy(tavik, os.path.join(files, "TAVIK.COM"))
        shutil.copy(help_file, os.path.join(files, "HELP.HLP"))
        s = dosbox_session.start(files, ["@echo off", "TAVIK HELP.HLP", "cls", "COMMAND"])
        try:
            failures = []
            for line, lefts, header in CASES:
                s.type("cls\r")
                if not s.wait_for_text("C:\\>", 10):
                    print("no prompt:\n" + "\n".join(s.screen_text()))
                    return 1
                s.settle()
                s.type(line)
                if not s.wait_for_text("C:\\>" + line, 5):
                    print("the line did not appear:\n" + "\n".join(s.screen_text()))
                    return 1
                s.key(*(["Left"] * lefts))
                s.settle(0.2)
                s.key("alt+slash")
                got = None
                if s.wait_for_text("ESC/F10=exit", 5):
                    got = s.screen_text()[0][:len(header) + 1]
                s.key("Escape")
                if not s.wait_for_text("C:\\>" + line, 5):
                    print("the pop-up did not go away:\n" + "\n".join(s.screen_text()))
                    return 1
                s.key("Escape")  # the line typed is dropped
                if got != header + " ":
                    failures.append("%r with %d Left: header %r, want %r" % (line, lefts, got, header))
        finally:
            s.stop()
    finally:
        shutil.rmtree(files, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok: %d lines open their frames" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
