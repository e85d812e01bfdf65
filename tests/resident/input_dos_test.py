#!/usr/bin/env python3
"""TAVIK.COM's paste and mouse in DOSBox: marked lines typed at the prompt, DOSBox's own mouse
driver and xdotool's pointer.

input_dos_test.py TAVIK.COM HELPFILE TOOLDIR [unittest names]: TOOLDIR holds MOUSEPRG.COM."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_session  # noqa: E402

TAVIK_COM = HELP_FILE = TOOL_DIR = None
POPUP_TEXT = "ESC/F10=exit"
# The first frame, the one the pop-up opens over an empty prompt: two commands to paste.
PASTE_HELP = b".FRAME Paste\r\necho one\r\necho two\r\n.FRAME Other\r\nother\r\n"


class Session(unittest.TestCase):
    batch = []
    help = "TAVIK.HLP"

    def setUp(self):
        self.src = tempfile.mkdtemp(prefix="tavik-input-")
        shutil.copy(TAVIK_COM, os.path.join(self.src, "TAVIK.COM"))
        shutil.copy(HELP_FILE, os.path.join(self.src, "TAVIK.HLP"))
        shutil.copy(os.path.join(TOOL_DIR, "MOUSEPRG.COM"), self.src)
        with open(os.path.join(self.src, "PASTE.HLP"), "wb") as f:
            f.write(PASTE_HELP)
        self.s = dosbox_session.start(self.src, ["@echo off", "TAVIK %s" % self.help, "cls"] + self.batch
                                      + ["COMMAND"], extra=dosbox_session.MOUSE_CONF)

    def tearDown(self):
        self.s.stop()
        shutil.rmtree(self.src, ignore_errors=True)

    def wait_text(self, text, timeout=10):
        self.assertTrue(self.s.wait_for_text(text, timeout),
                        "%r not on screen:\n%s" % (text, "\n".join(self.s.screen_text())))

    def pop_up(self):
        self.s.settle()
        self.s.key("alt+slash")
        self.wait_text(POPUP_TEXT, 5)
        self.s.settle(0.2)

    def header(self):
        return self.s.screen_text()[0].rstrip()

    def first_link(self):
        """(column, row), 0-based, of the first link drawn in the bright attribute."""
        attrs = self.s.attributes()
        for at in range(160, 24 * 80):
            if attrs[at] == 0x0F:
                return at % 80, at // 80
        self.fail("no link on the screen")


class Paste(Session):
    help = "PASTE.HLP"

    def prompt_rows(self):
        return [r.rstrip() for r in self.s.screen_text() if r.strip()]

    def paste(self, *keys):
        self.wait_text("C:\\>")
        self.s.settle()
        # A bare prompt alone on the screen (COMMAND's banner cleared), DOSBox's CLS leaving it
        # on row 1.
        self.s.type("cls\r")
        deadline = time.time() + 5
        while self.prompt_rows() != ["C:\\>"] and time.time() < deadline:
            time.sleep(0.01)
        self.pop_up()
        self.s.key(*keys)
        deadline = time.time() + 5
        while POPUP_TEXT in "".join(self.s.screen_text()) and time.time() < deadline:
            time.sleep(0.02)
        time.sleep(0.5)  # what the shell does with the keys, if anything
        self.s.settle()
        return self.prompt_rows()

    def test_one_line_is_typed_at_the_prompt_and_nothing_after_it(self):
        self.assertEqual(self.paste("F5", "Return"), ["C:\\>echo one"])
        column, row = self.s.cursor()
        self.assertEqual((column, self.s.screen_text()[row].rstrip()), (len("C:\\>echo one"), "C:\\>echo one"))

    def test_of_two_lines_the_first_runs_and_the_second_waits(self):
        self.assertEqual(self.paste("F5", "Down", "Return"), ["C:\\>echo one", "one", "C:\\>echo two"])

    def test_f5_then_esc_types_nothing(self):
        self.assertEqual(self.paste("F5", "Escape", "Escape"), ["C:\\>"])


class Mouse(Session):
    def test_a_click_on_a_link_follows_it_and_a_right_click_goes_back(self):
        self.wait_text("C:\\>")
        self.s.type("copy")
        self.pop_up()
        start = self.header()
        column, row = self.first_link()
        name = self.s.screen_text()[row][column:].split()[0].strip(".,")
        self.s.click(column + 1, row)
        deadline = time.time() + 5
        while self.header() == start and time.time() < deadline:
            time.sleep(0.02)
        self.assertIn(": " + name, self.header(), "the frame of the link clicked")
        self.s.click(40, 12, button=3)
        deadline = time.time() + 5
        while self.header() != start and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.header(), start, "the right click went back")
        self.s.key("Escape")


class MouseProgram(Session):
    batch = ["MOUSEPRG"]

    def test_a_program_finds_its_pointer_and_state_as_before(self):
        self.wait_text("MOUSEPRG waiting")
        self.s.settle()
        before = self.s.screen()
        # The program's pointer is drawn over its cell (column 10, row 6), colours turned over.
        self.assertNotEqual(before[(6 * 80 + 10) * 2 + 1], 0x07)
        self.pop_up()
        column, row = self.first_link()
        self.s.click(column, row)
        deadline = time.time() + 5
        while self.s.screen()[:2000] == before[:2000] and time.time() < deadline:
            time.sleep(0.02)
        self.s.click(40, 12, button=3)
        time.sleep(0.3)
        self.s.key("Escape")
        self.assertTrue(self.s.wait_for_screen(before, 5), "the screen comes back, the program's pointer with it:\n"
                        + "\n".join(self.s.screen_text()))
        self.s.key("k")
        self.wait_text("MOUSEPRG X=")
        line = [r for r in self.s.screen_text() if r.startswith("MOUSEPRG X=")][-1].strip()
        # Its position, no press of the pop-up's reached its handler, and its ranges hold.
        self.assertEqual(line, "MOUSEPRG X=0050 Y=0030 C=0000 X2=0140 Y2=0064")


if __name__ == "__main__":
    TAVIK_COM, HELP_FILE, TOOL_DIR = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2, warnings="ignore")
