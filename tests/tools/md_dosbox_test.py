#!/usr/bin/env python3
"""A help file written by tavik-md from a Markdown book, shown by TAVIK.COM in DOSBox: the frame
of a long section, cell for cell as tavik-shot draws it, and its second page as tavik-view
shows it."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def rows(cells, first=1, last=25):
    return ["".join(chr(c) for c in cells[r * 160:(r + 1) * 160:2]) for r in range(first - 1, last)]


class MarkdownBookInDosbox(unittest.TestCase):
    def test_a_long_section_is_one_frame_paged(self):
        sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "dosbox"))
        import dosbox_session
        folder = tempfile.mkdtemp(prefix="tavik-md-")
        self.addCleanup(shutil.rmtree, folder)
        help_file = os.path.join(folder, "BOOK.HLP")
        made = subprocess.run([ARGS.md, ARGS.book, "-o", help_file], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(made.returncode, 0, made.stdout)
        out = os.path.join(folder, "cells.bin")
        subprocess.run([ARGS.shot, help_file, "GUIDE", "--cells", out], check=True, timeout=60)
        with open(out, "rb") as f:
            first = f.read()
        # The second page as the viewer's own code shows it over the word typed.
        view = subprocess.run([ARGS.view, "--keys", "space", help_file, "guide"], stdout=subprocess.PIPE, check=True,
                              timeout=60, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8")
        second = [r.rstrip() for r in view.split("\n")[:24]]
        self.assertTrue(second[0].endswith("(2/3)"), second[0])
        with open(ARGS.com, "rb") as f, open(os.path.join(folder, "TAVIK.COM"), "wb") as g:
            g.write(f.read())
        s = dosbox_session.start(folder, ["TAVIK BOOK.HLP", "COMMAND"])
        self.addCleanup(s.stop)
        self.assertTrue(s.wait_for_text("Press Alt-/ to Pop up", 10), s.screen_text())
        self.assertTrue(s.wait_for_text("C:\\>", 5))
        s.type("guide")
        self.assertTrue(s.wait_for_text("C:\\>guide", 5), s.screen_text())
        s.key("alt+slash")
        self.assertTrue(s.wait_for_text("(1/3)", 10), s.screen_text())
        s.settle()
        got = s.screen()
        self.assertEqual(rows(got), rows(first))
        self.assertEqual(got[1::2], first[1::2], "the attributes differ")
        s.key("space")
        self.assertTrue(s.wait_for_text("(2/3)", 10), s.screen_text())
        s.settle()
        self.assertEqual([r.rstrip() for r in rows(s.screen(), 1, 24)], second)
        s.key("Escape")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    p.add_argument("--md", required=True)
    p.add_argument("--shot", required=True)
    p.add_argument("--view", required=True)
    p.add_argument("--com", required=True)
    p.add_argument("--book", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
