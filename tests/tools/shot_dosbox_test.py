#!/usr/bin/env python3
"""tavik-shot against the real thing: TAVIK.COM pops up in DOSBox, and the text page it draws
equals, cell for cell, the cells tavik-shot renders for the same frame."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def shot_cells(frame):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cells.bin")
        png = os.path.join(d, "frame.png")
        subprocess.run([ARGS.shot, ARGS.sample, frame, "--cells", out, "-o", png], check=True, timeout=60)
        with open(out, "rb") as f:
            return f.read()


def rows(cells):
    return ["".join(chr(c) for c in cells[r * 160:(r + 1) * 160:2]) for r in range(25)]


class ShotAgainstDosbox(unittest.TestCase):
    def popup(self, batch, before_hotkey):
        sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "dosbox"))
        import dosbox_session
        with tempfile.TemporaryDirectory() as folder:
            for name, src in (("TAVIK.COM", ARGS.com), ("TAVIK.HLP", ARGS.sample)):
                with open(src, "rb") as f, open(os.path.join(folder, name), "wb") as g:
                    g.write(f.read())
            s = dosbox_session.start(folder, batch)
        self.addCleanup(s.stop)
        self.assertTrue(s.wait_for_text("Press Alt-/ to Pop up", 10), s.screen_text())
        before_hotkey(s)
        s.key("alt+slash")
        self.assertTrue(s.wait_for_text("ESC/F10=exit]", 10), s.screen_text())
        time.sleep(0.3)  # the first link is highlighted once the frame is drawn
        return s.screen()

    def assertSameCells(self, got, expected):
        self.assertEqual(rows(got), rows(expected))
        for i in range(0, len(expected), 2):
            self.assertEqual(got[i + 1], expected[i + 1],
                             "attribute of column %d row %d" % (i // 2 % 80 + 1, i // 160 + 1))

    def test_first_frame_over_a_waiting_program(self):
        # PAUSE leaves the cursor on an empty row: no word, the pop-up opens on frame 1.
        got = self.popup(["TAVIK TAVIK.HLP", "PAUSE"], lambda s: s.wait_for_text("Press any key", 5))
        self.assertSameCells(got, shot_cells("1"))

    def test_frame_of_the_word_typed_at_the_prompt(self):
        def type_word(s):
            self.assertTrue(s.wait_for_text("C:\\>", 5))
            s.type("xcopy")
            self.assertTrue(s.wait_for_text("C:\\>xcopy", 5), s.screen_text())
        # A second command shell waits at its prompt, where the word is typed.
        got = self.popup(["TAVIK TAVIK.HLP", "COMMAND"], type_word)
        self.assertSameCells(got, shot_cells("XCOPY"))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    p.add_argument("--shot", required=True)
    p.add_argument("--com", required=True)
    p.add_argument("--sample", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
