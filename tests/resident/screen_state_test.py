#!/usr/bin/env python3
"""TAVIK.COM on the DOSBox screen: its start-up lines each from column 1; resident over
PAGECUR.COM, the pop-up gives back the program's cursor shape, and over a program showing
text page 1 it pops up on that page and leaves the others.

screen_state_test.py TAVIK.COM HELPFILE PAGECUR.COM. The pages are read from the guest's video
memory (page n at B800h:n*1000h), the cursors and the shape from the BIOS data area."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

TAVIK_COM = HELP_FILE = PAGECUR_COM = None
POPUP_TEXT = b"ESC/F10=exit"


def status(name):
    return dosbox_run.status_lines(name)


class ScreenState(unittest.TestCase):
    def setUp(self):
        self.src = tempfile.mkdtemp(prefix="tavik-screen-")
        shutil.copy(TAVIK_COM, os.path.join(self.src, "TAVIK.COM"))
        shutil.copy(HELP_FILE, os.path.join(self.src, "TAVIK.HLP"))
        shutil.copy(PAGECUR_COM, os.path.join(self.src, "PAGECUR.COM"))
        self.s = None

    def tearDown(self):
        if self.s:
            self.s.stop()
        shutil.rmtree(self.src, ignore_errors=True)

    def start(self, batch):
        self.s = dosbox_session.start(self.src, ["@echo off", "TAVIK TAVIK.HLP", "cls"] + batch +
                                      ["echo ENDED", "COMMAND"])

    def page_text(self, n):
        cells = self.s.page(n)[0::2]
        return [cells[r * 80:(r + 1) * 80] for r in range(25)]

    def wait(self, condition, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.01)
        self.fail("%s; page 0:\n%s" % (what, "\n".join(self.s.screen_text())))

    def test_start_up_lines_begin_in_column_1(self):
        # The bytes are checked redirected (tests/dosbox/startup_test.py); here the console:
        # each line of the messages on a row of its own, from column 1, and the next text too.
        self.s = dosbox_session.start(self.src, ["@echo off", "cls", "TAVIK", "TAVIK NOFILE.HLP",
                                                 "echo NEXT", "COMMAND"])
        self.wait(lambda: self.s.wait_for_text("NEXT", 0.1), "the batch did not end")
        banner = ["Corvane subset Popup program V1.1",
                  "Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.", ""]
        want = banner + ["Usage: tavik filename", "(tavik -u to uninstall)"] + banner + \
            ["Cannot open file NOFILE.HLP", "NEXT"]
        rows = [r.rstrip(" \0") for r in self.s.screen_text()]
        self.assertEqual(rows[:len(want)], want, "\n".join(rows))

    def test_the_programs_cursor_shape_comes_back(self):
        shapes = [0x2000, 0x0007, 0x0B0C]
        self.start(["PAGECUR %04X" % shape for shape in shapes])
        for shape in shapes:
            self.wait(lambda: self.s.wait_for_text("PAGECUR ready %04X" % shape, 0.1), "no PAGECUR")
            self.assertEqual(self.s.cursor_shape(), shape)
            popped, before, cursor, after, cursor_after = self.s.pop_up_and_leave("ESC/F10=exit")
            self.assertTrue(popped, "no pop-up:\n" + "\n".join(self.s.screen_text()))
            self.assertEqual(after, before)
            self.assertEqual(cursor_after, cursor)
            self.assertEqual(self.s.cursor_shape(), shape, "shape %04X after Esc" % shape)
            self.s.key("k")
        self.wait(lambda: self.s.wait_for_text("ENDED", 0.1), "the batch did not end")

    def test_popup_on_the_displayed_page_leaves_the_others(self):
        self.start(["PAGECUR 0007 p"] + status("S.TXT"))
        self.wait(lambda: self.s.peek(0x40, 0x62, 1)[0] == 1 and self.s.cursor(1) == (6, 0),
                  "page 1 not shown")
        self.s.settle()
        pages = [self.s.page(n) for n in range(4)]
        cursors = [self.s.cursor(n) for n in range(4)]
        self.assertEqual(self.page_text(1)[0][:6], b"C>copy")
        self.s.key("alt+slash")
        self.wait(lambda: POPUP_TEXT in self.page_text(1)[24], "no pop-up on page 1")
        # The word under page 1's cursor chose the frame.
        self.assertIn(b": COPY", self.page_text(1)[0])
        self.assertEqual(self.s.peek(0x40, 0x62, 1)[0], 1, "page 1 still shown")
        for n in (0, 2, 3):
            self.assertEqual(self.s.page(n), pages[n], "page %d untouched while popped up" % n)
        self.s.key("Escape")
        self.wait(lambda: self.s.page(1) == pages[1], "page 1 not restored")
        for n in range(4):
            self.assertEqual(self.s.page(n), pages[n], "page %d after Esc" % n)
            self.assertEqual(self.s.cursor(n), cursors[n], "page %d cursor after Esc" % n)
        self.assertEqual(self.s.cursor_shape(), 0x0007)
        self.s.key("k")
        self.wait(lambda: self.s.wait_for_text("ENDED", 0.1), "the batch did not end")
        self.assertEqual(dosbox_run.parse_status(self.s.files()["S.TXT"]), 0x6B,
                         "the key after Esc went to the program")


if __name__ == "__main__":
    TAVIK_COM, HELP_FILE, PAGECUR_COM = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2, warnings="ignore")
