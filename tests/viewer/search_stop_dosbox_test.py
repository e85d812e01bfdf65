#!/usr/bin/env python3
"""A long search in DOSBox with real keys: it shows how far it has got, and Esc stops it.

search_stop_dosbox_test.py VIEWCHK.COM
A file of 1024 frames, none of which holds the text, takes seconds to search at 3000 cycles:
the status bar counts the frames read, Esc stops the search, and the frame it started on is on
screen again, unchanged, with the stopped text on the status bar.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

STATUS = 24 * 160  # offset of row 25 in the text page


def help_text():
    lines = []
    for n in range(1024):
        lines += [".FRAME F%04d" % n, ".TITLE Frame %d" % n]
        lines += ["Line %d of frame %d, with nothing in it to find." % (k, n) for k in range(20)]
    return "\r\n".join(lines) + "\r\n"


def wait_status(s, prefix, timeout, frames_read=0):
    """The status bar once it begins with prefix (a progress bar: past frames_read frames)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        text = s.screen_text()[24]
        if text.startswith(prefix) and (frames_read == 0 or int(text[len(prefix):].split()[0]) > frames_read):
            return text
        time.sleep(0.02)
    raise AssertionError("status bar never began %r: %r" % (prefix, s.screen_text()[24]))


def settled(s):
    """The text page once it stays the same for a while (the frame is drawn after the bars)."""
    page = s.screen()
    for _ in range(50):
        time.sleep(0.3)
        again = s.screen()
        if again == page:
            return page
        page = again
    raise AssertionError("the screen never settled")


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="tavik-searchstop-")
    try:
        shutil.copy(argv[1], os.path.join(work, "VIEWCHK.COM"))
        with open(os.path.join(work, "HELP.TXT"), "w", newline="") as f:
            f.write(help_text())
        s = dosbox_session.start(work, ["@ECHO OFF", "VIEWCHK HELP.TXT"] + dosbox_run.status_lines("END.TXT"),
                                 cycles="fixed 3000")
        try:
            wait_status(s, " Tavik", 60)
            before = settled(s)
            s.key("F4")
            s.type("giraffe")
            s.key("Return")
            first = wait_status(s, " Searching: giraffe  ", 30)
            later = wait_status(s, " Searching: giraffe  ", 30, 100)
            assert first.rstrip().endswith("of 1024 frames  [any key=stop]"), first
            s.key("Escape")
            stopped = wait_status(s, " Search stopped", 15)
            assert stopped == (" Search stopped: giraffe").ljust(80), stopped
            after = s.screen()
            changed = [c for c in range(0, STATUS, 2) if after[c:c + 2] != before[c:c + 2]]
            assert not changed, "the frame on screen changed at cells %s" % [
                (c // 160 + 1, c % 160 // 2 + 1, before[c:c + 2], after[c:c + 2]) for c in changed[:8]]
            assert all(a == 0x70 for a in after[STATUS + 1::2]), "status row not in the bars' attribute"
            s.key("Escape", "space")  # leave the pop-up; VIEWCHK ends after one more key
            assert s.wait_ended(15), "VIEWCHK did not end"
            status = dosbox_run.read_status(os.path.join(s.drive, "END.TXT"))
            assert status == 0, status
        finally:
            s.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %s / %s / stopped" % (first.rstrip(), later.rstrip()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
