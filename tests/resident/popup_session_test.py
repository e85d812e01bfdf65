#!/usr/bin/env python3
"""TAVIK.COM resident in DOSBox, driven by keys under Xvfb: the pop-up over the DOS prompt.

popup_session_test.py TAVIK.COM HELPFILE: installs over the help file, types a word at the
prompt, pops up with Alt-/, checks the frame, leaves with Esc and checks that the screen and the
cursor are back byte for byte and that typing goes on; then -w keeps Alt-/ from popping up and
-r brings it back."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_session  # noqa: E402

TAVIK_COM = HELP_FILE = None


class PopupOverThePrompt(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="tavik-resident-")
        shutil.copy(TAVIK_COM, os.path.join(self.files, "TAVIK.COM"))
        shutil.copy(HELP_FILE, os.path.join(self.files, "TAVIK.HLP"))
        # CLS puts the prompt on row 1; COMMAND keeps a prompt open for the keys.
        self.s = dosbox_session.start(self.files, ["@echo off", "TAVIK TAVIK.HLP", "cls", "COMMAND"])

    def tearDown(self):
        self.s.stop()
        shutil.rmtree(self.files, ignore_errors=True)

    def wait_for_prompt(self):
        self.assertTrue(self.s.wait_for_text("C:\\>", 10), self.s.screen_text())

    def pop_up_and_leave(self, frame_text):
        popped, before, cursor, after, cursor_after = self.s.pop_up_and_leave(frame_text)
        self.assertTrue(popped, "\n".join(self.s.screen_text()))
        self.assertEqual(after, before, "the screen comes back byte for byte")
        self.assertEqual(cursor_after, cursor)

    def test_popup_on_the_word_at_the_prompt_then_typing_goes_on(self):
        self.wait_for_prompt()
        self.s.type("copy")
        self.assertTrue(self.s.wait_for_text("C:\\>copy", 5))
        self.pop_up_and_leave("COPY source [target]")
        self.s.type(" x")
        self.assertTrue(self.s.wait_for_text("C:\\>copy x", 5), "typing goes on after the pop-up")

    def test_w_disables_the_hotkey_and_r_enables_it_again(self):
        self.wait_for_prompt()
        self.s.type("tavik -w\r")
        time.sleep(0.5)
        self.s.type("cls\r")
        self.assertTrue(self.s.wait_for_text("C:\\>", 5))
        before = self.s.screen()
        self.s.key("alt+slash")
        time.sleep(0.6)
        self.assertEqual(self.s.screen(), before, "with -w the hotkey pops nothing up")
        self.s.type("tavik -r\r")
        time.sleep(0.5)
        self.s.type("cls\r")
        self.assertTrue(self.s.wait_for_text("C:\\>", 5))
        self.pop_up_and_leave("Tavik")


if __name__ == "__main__":
    TAVIK_COM, HELP_FILE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
