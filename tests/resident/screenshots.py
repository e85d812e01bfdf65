#!/usr/bin/env python3
"""Takes the README's pictures: DOSBox's own Ctrl-F5 captures of the pop-up over the DOS
prompt and over a program waiting for a key (WAIT8.COM), into docs/.

screenshots.py TAVIK.COM HELPFILE WAIT8.COM DOCSDIR (TAVIK_PROBE_COM names PROBE.COM)."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_session  # noqa: E402

POPUP_TEXT = "ESC/F10=exit"


def shot(files, batch, ready, keys, target):
    s = dosbox_session.start(files, ["@echo off"] + batch)
    try:
        if not s.wait_for_text(ready, 15):
            raise RuntimeError("%r never shown" % ready)
        for k in keys:
            s.type(k)
        time.sleep(0.3)
        s.key("alt+slash")
        if not s.wait_for_text(POPUP_TEXT, 5):
            raise RuntimeError("no pop-up")
        time.sleep(0.3)
        s.capture(target)
    finally:
        s.stop()


def main(argv):
    tavik, help_file, wait8, docs = argv[1:5]
    files = tempfile.mkdtemp(prefix="tavik-shots-")
    try:
        for src, name in ((tavik, "TAVIK.COM"), (help_file, "TAVIK.HLP"), (wait8, "WAIT8.COM")):
            shutil.copy(src, os.path.join(files, name))
        shot(files, ["TAVIK TAVIK.HLP", "cls", "COMMAND"], "C:\\>", ["copy"],
             os.path.join(docs, "screenshot-prompt.png"))
        shot(files, ["TAVIK TAVIK.HLP", "cls", "dir /w", "WAIT8"], "WAIT8 waiting", [],
             os.path.join(docs, "screenshot-program.png"))
    finally:
        shutil.rmtree(files, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
