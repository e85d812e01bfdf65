"""Shared by the resident DOSBox tests: the DOS test programs beside TAVIK.COM, VECDUMP.COM's
dump, the headless and the windowed cases' common steps, and the command line they all take.

Each of resident_install_test.py, resident_popup_test.py and resident_memory_test.py runs as
FILE TAVIK.COM HELPFILE TOOLDIR TAVIK.ELF [unittest names]: TOOLDIR holds VECDUMP.COM,
HOOK9.COM, TAKE60.COM, WAIT8.COM, BUSY.COM, IDLE28.COM, DISKIF.COM, LOWMEM.COM, KILLREAD.COM,
READLINE.COM, FILELOOP.COM, KILL3F.COM, FILES.COM and EMSWAIT.COM; TAVIK.ELF gives the
addresses of the handler stacks. Headless cases run in a plain DOSBox, the others in a window
under Xvfb with keys from xdotool."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

# Set by main() from the command line.
TAVIK_COM = HELP_FILE = TOOL_DIR = TAVIK_ELF = None
TOOLS = ["VECDUMP.COM", "HOOK9.COM", "TAKE60.COM", "WAIT8.COM", "BUSY.COM", "IDLE28.COM",
         "DISKIF.COM", "LOWMEM.COM", "KILLREAD.COM", "READLINE.COM", "FILELOOP.COM", "KILL3F.COM",
         "FILES.COM", "EMSWAIT.COM"]
POPUP_TEXT = "ESC/F10=exit"     # the pop-up's bottom row


# The end of a windowed batch: a marker on a clear screen, then a prompt that stays open.
READY = ["cls", "echo READY", "COMMAND"]


def status(name):
    return dosbox_run.status_lines(name)


class Dump:
    """VECDUMP.COM's output: vectors, its own PSP, the MCB chain and the largest free block."""

    def __init__(self, data):
        self.vectors, self.mcbs, self.psp, self.largest = {}, [], None, None
        for line in data.decode("latin-1").split("\r\n"):
            f = line.split()
            if not f:
                continue
            if f[0] == "V":
                seg, off = f[2].split(":")
                self.vectors[int(f[1], 16)] = (int(seg, 16), int(off, 16))
            elif f[0] == "P":
                self.psp = int(f[1], 16)
            elif f[0] in ("M", "Z"):
                self.mcbs.append((f[0], int(f[1], 16), int(f[2], 16), int(f[3], 16)))
            elif f[0] == "L":
                self.largest = int(f[1], 16)
        if self.largest is None or not self.mcbs or len(self.vectors) != 13:
            raise ValueError("incomplete VECDUMP output:\n%r" % data)

    def owners(self):
        return {owner for _, _, owner, _ in self.mcbs}


def files_dir():
    d = tempfile.mkdtemp(prefix="tavik-resident-")
    shutil.copy(TAVIK_COM, os.path.join(d, "TAVIK.COM"))
    shutil.copy(HELP_FILE, os.path.join(d, "TAVIK.HLP"))
    for t in TOOLS:
        shutil.copy(os.path.join(TOOL_DIR, t), os.path.join(d, t))
    return d


class Headless(unittest.TestCase):
    def run_batch(self, lines):
        src = files_dir()
        try:
            drive, produced = dosbox_run.run(src, lines, timeout=60)
            shutil.rmtree(drive, ignore_errors=True)
        finally:
            shutil.rmtree(src, ignore_errors=True)
        return produced

    def status_of(self, produced, name):
        self.assertTrue(name in produced, "no exit status in %s" % name)
        return dosbox_run.parse_status(produced[name], name)


class Windowed(unittest.TestCase):
    batch = []
    extra = ""  # DOSBox configuration lines beside the defaults

    def setUp(self):
        self.src = files_dir()
        self.s = dosbox_session.start(self.src, ["@echo off"] + self.batch, extra=self.extra)

    def tearDown(self):
        if getattr(self, "s", None):
            self.s.stop()
        if getattr(self, "src", None):
            shutil.rmtree(self.src, ignore_errors=True)

    def wait_text(self, text, timeout=10):
        self.assertTrue(self.s.wait_for_text(text, timeout),
                        "%r not on screen:\n%s" % (text, "\n".join(self.s.screen_text())))

    def wait_file(self, name, timeout=10):
        """Waits until the batch has written a line into name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.s.files().get(name, b"").split(b"\r\n")[0][1:].isdigit():
                return
            time.sleep(0.02)

    def pop_up_and_leave(self):
        popped, before, cursor, after, cursor_after = self.s.pop_up_and_leave(POPUP_TEXT)
        self.assertTrue(popped, "no pop-up:\n" + "\n".join(self.s.screen_text()))
        self.assertEqual(after, before, "the screen comes back byte for byte")
        self.assertEqual(cursor_after, cursor)

    def clear_screen(self):
        """Types CLS and waits for the bare prompt alone on the screen."""
        self.s.type("cls\r")
        deadline = time.time() + 5
        while time.time() < deadline:
            rows = self.s.screen_text()
            if "".join(rows).strip(" \0") == "C:\\>":  # DOSBox's CLS leaves it on row 1
                return
            time.sleep(0.01)
        self.fail("no bare prompt after CLS:\n" + "\n".join(self.s.screen_text()))

    def assert_no_popup(self, seconds=0.8):
        self.s.settle()
        before = self.s.screen()
        self.s.key("alt+slash")
        time.sleep(seconds)
        self.assertEqual(self.s.screen(), before, "Alt-/ pops nothing up")

    def file_status(self, name):
        files = self.s.files()
        self.assertTrue(name in files, "no exit status in %s" % name)
        return dosbox_run.parse_status(files[name], name)

    def last_line_with(self, prefix):
        rows = [r.strip() for r in self.s.screen_text() if r.startswith(prefix)]
        self.assertTrue(rows, "no line starting %r" % prefix)
        return rows[-1]


def symbol(elf, name):
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) == 3 and f[2] == name:
            return int(f[0], 16)
    raise KeyError(name)


def handler_stacks(session, tavik):
    """Each handler stack of the copy at segment tavik: its canary word, the bytes used (down
    to the lowest byte not zero), its size."""
    words = {}
    for name, end in (("handlerStack", "handlerStackEnd"), ("nestedStack", "nestedStackEnd")):
        lo, hi = symbol(TAVIK_ELF, name), symbol(TAVIK_ELF, end)
        data = session.peek(tavik, lo, hi - lo)
        used = next((hi - lo - i for i in range(2, hi - lo) if data[i]), 0)
        words[name] = (data[0] | data[1] << 8, used, hi - lo)
    return words


def main():
    """Takes the four paths from the command line and runs the calling file's cases named
    after them (all when none is)."""
    global TAVIK_COM, HELP_FILE, TOOL_DIR, TAVIK_ELF
    TAVIK_COM, HELP_FILE, TOOL_DIR, TAVIK_ELF = sys.argv[1:5]
    # The session's files() leaves its reads to the garbage collector.
    unittest.main(module="__main__", argv=sys.argv[:1] + sys.argv[5:], verbosity=2, warnings="ignore")
