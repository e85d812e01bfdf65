#!/usr/bin/env python3
"""A shelf of help files in DOSBox: the start-up's faults and statuses, and with real keys a
shelf in a subfolder popped up from another folder, its books read one at a time, then -u.

shelf_dosbox_test.py TAVIK.COM TOOLDIR TAVIK-SQ BOOKS [unittest names]: TOOLDIR holds
VECDUMP.COM; TAVIK-SQ squeezes one of the books; BOOKS is the build's folder of the shipped
books and their SHELF.HLP. Headless cases run in a plain DOSBox, the sessions in a window under
Xvfb with keys from xdotool."""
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

TAVIK_COM = TOOL_DIR = TAVIK_SQ = BOOKS = None
BANNER = (b"Corvane subset Popup program V1.1\r\n"
          b"Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
          b"\r\n")


def dos(text):
    return text.replace("\n", "\r\n").encode("ascii")


def write(folder, name, text):
    path = os.path.join(folder, *name.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(dos(text))
    return path


def frames(n, prefix):
    return "".join(".FRAME %s%d\nline\n" % (prefix, i) for i in range(n))


# The faults, each a shelf in HELP\ started from C:\: (shelf, its books, the output, the status).
FAULTS = {
    "missing": (".REMARK INCLUDE GOOD.HLP\n.REMARK INCLUDE NOPE.HLP\n.FRAME S\ns\n", {},
                b"Cannot open file C:\\HELP\\NOPE.HLP\r\n", 1),
    "device": (".REMARK INCLUDE SUB\\NUL.HLP\n.FRAME S\ns\n", {},
               b"Cannot open file C:\\HELP\\SUB\\NUL.HLP\r\n", 1),
    "no_frames": (".REMARK INCLUDE EMPTY.HLP\n.FRAME S\ns\n", {"EMPTY.HLP": "no frame here\n"},
                  b"Cannot open file C:\\HELP\\EMPTY.HLP\r\n", 1),
    # "Too many frames" goes to standard error, which a DOS batch cannot redirect.
    "too_many_frames": (".FRAME S\ns\n.REMARK INCLUDE BIG1.HLP\n.REMARK INCLUDE BIG2.HLP\n",
                        {"BIG1.HLP": frames(600, "A"), "BIG2.HLP": frames(600, "B")}, b"", 1),
    "seventeen_files": ("".join(".REMARK INCLUDE B%d.HLP\n" % i for i in range(16)) + ".FRAME S\ns\n",
                        {"B%d.HLP" % i: ".FRAME B%d\nb\n" % i for i in range(16)},
                        b"Too many help files: 16 at most\r\n", 1),
    # An INCLUDE behind names that take more of the heap than a shelf has (a file alone has the
    # room of the shelf's code too, and loads them): the same file cannot be a shelf.
    "late_include": ("".join(".FRAME Frame%017d\nline\n" % i for i in range(1000)) + ".REMARK INCLUDE GOOD.HLP\n",
                     {}, b"Out of memory\r\n", 1),
    # A circle is taken once: the shelf goes resident, so it comes last.
    "circle": (".REMARK INCLUDE SUB\\BACK.HLP\n.FRAME S\ns\n",
               {"SUB\\BACK.HLP": ".FRAME Back\nb\n.REMARK INCLUDE ..\\CIRCLE.HLP\n"},
               b"Tavik is now resident with HELP\\CIRCLE.HLP. Press Alt-/ to Pop up", 0),
}


class StartupFaults(unittest.TestCase):
    def test_each_fault_names_its_book_ends_with_its_status_and_leaves_nothing(self):
        files = tempfile.mkdtemp(prefix="tavik-shelf-")
        try:
            shutil.copy(TAVIK_COM, os.path.join(files, "TAVIK.COM"))
            write(files, "HELP\\GOOD.HLP", ".FRAME Good\ng\n")
            batch = ["@ECHO OFF"]
            for n, (name, (shelf, books, _, _)) in enumerate(FAULTS.items()):
                write(files, "HELP\\%s.HLP" % name.upper().replace("_", "")[:8], shelf)
                for book, text in books.items():
                    write(files, "HELP\\" + book, text)
                batch += ["TAVIK HELP\\%s.HLP > O%d.TXT" % (name.upper().replace("_", "")[:8], n)]
                batch += dosbox_run.status_lines("S%d.TXT" % n)
            drive, produced = dosbox_run.run(files, batch, timeout=60, subfolders=True)
            shutil.rmtree(drive, ignore_errors=True)
        finally:
            shutil.rmtree(files, ignore_errors=True)
        for n, (name, (_, _, out, status)) in enumerate(FAULTS.items()):
            with self.subTest(name):
                # The resident line names the shelf as given; a fault names the book in full.
                self.assertEqual(produced.get("O%d.TXT" % n), BANNER + out)
                self.assertEqual(dosbox_run.parse_status(produced["S%d.TXT" % n]), status)


def copy_jft(session, psp):
    """The resident copy's handles: the system file table entry of each open one."""
    count = int.from_bytes(session.peek(psp, 0x32, 2), "little")
    off, seg = (int.from_bytes(session.peek(psp, 0x34 + i, 2), "little") for i in (0, 2))
    return [e for e in session.peek(seg, off, count) if e != 0xFF]


class ShelfSession(unittest.TestCase):
    """HELP\\SHELF.HLP with a plain book beside it and a squeezed one in HELP\\SUB, started from
    C:\\ and popped up from C:\\WORK: the books open by their full names."""

    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="tavik-shelf-")
        shutil.copy(TAVIK_COM, os.path.join(self.files, "TAVIK.COM"))
        shutil.copy(os.path.join(TOOL_DIR, "VECDUMP.COM"), os.path.join(self.files, "VECDUMP.COM"))
        write(self.files, "HELP\\SHELF.HLP",
              ".REMARK INCLUDE PLAIN.HLP\n.REMARK INCLUDE sub\\sq.hqp Book two\n"
              ".FRAME Books\n~FContents~E ~FBook two~E\n")
        write(self.files, "HELP\\PLAIN.HLP", ".FRAME Contents\nOne: ~FXMS~E\n.FRAME XMS\nOne xms\n")
        plain = write(self.files, "HELP\\SUB\\SQ.HLP",
                      ".FRAME Contents\nTwo: ~FXMS~E ~FBooks~E\n.FRAME XMS\nTwo xms\n")
        subprocess.run([TAVIK_SQ, "-o", os.path.join(os.path.dirname(plain), "SQ.HQP"), plain], check=True,
                       capture_output=True)
        os.remove(plain)
        with open(os.path.join(self.files, "CHECK.BAT"), "wb") as f:
            f.write(dosbox_run.dos_text(["@echo off", "C:\\TAVIK -u > C:\\U.TXT"] +
                                        dosbox_run.status_lines("C:\\SU.TXT") +
                                        ["C:\\VECDUMP > C:\\B.TXT", "cls", "echo CHECKED"]))
        batch = (["@echo off", "VECDUMP > A.TXT", "TAVIK HELP\\SHELF.HLP > T.TXT"] +
                 dosbox_run.status_lines("S.TXT") + ["MD WORK", "CD WORK", "cls", "echo READY", "COMMAND"])
        self.s = dosbox_session.start(self.files, batch, subfolders=True)

    def tearDown(self):
        self.s.stop()
        shutil.rmtree(self.files, ignore_errors=True)

    def wait_text(self, text, timeout=10):
        self.assertTrue(self.s.wait_for_text(text, timeout), "\n".join(self.s.screen_text()))

    def rows(self):
        return [r.rstrip() for r in self.s.screen_text()]

    def step(self, key, header, text):
        """A key, then the frame it leads to: its header and its first text row."""
        self.s.key(key)
        self.wait_text(header, 5)
        self.assertEqual(self.rows()[2], text, "\n".join(self.rows()))
        self.held.append(len(copy_jft(self.s, self.psp)))

    def test_a_shelf_from_a_subfolder_pops_up_elsewhere_and_goes_with_u(self):
        self.wait_text("READY", 20)
        files = self.s.files()
        self.assertEqual(dosbox_run.parse_status(files["S.TXT"]), 0)
        self.assertTrue(files["T.TXT"].endswith(b"Tavik is now resident with HELP\\SHELF.HLP. Press Alt-/ to Pop up"))
        self.psp = self.s.resident_psp()
        self.assertIsNotNone(self.psp)
        self.assertEqual(len(copy_jft(self.s, self.psp)), 1, "at rest the shelf alone is open")
        self.s.type("xms")
        self.wait_text("C:\\WORK>xms")
        self.s.settle()
        before = self.s.screen()
        self.held = []
        # The word: the first book's XMS; PgDn into the squeezed book; its own XMS; F3; its
        # link to the shelf; the shelf's link to the book by its name.
        self.step("alt+slash", " 3: XMS", "One xms")
        self.step("Next", " 4: Contents", "Two: XMS Books")
        self.step("Return", " 5: XMS", "Two xms")
        self.step("F3", " 4: Contents", "Two: XMS Books")
        self.s.key("Tab")
        self.step("Return", " 1: Books", "Contents Book two")
        self.s.key("Tab")
        self.step("Return", " 4: Contents", "Two: XMS Books")
        self.s.key("Escape")
        self.assertTrue(self.s.wait_for_screen(before, 5), "the screen comes back")
        self.assertTrue(all(n <= 2 for n in self.held), self.held)
        self.assertEqual(len(copy_jft(self.s, self.psp)), 1, "the book closed with the pop-up")
        self.s.key("Escape")  # the typed word goes
        self.s.type("\\CHECK\r")
        self.wait_text("CHECKED", 20)
        files = self.s.files()
        self.assertEqual(dosbox_run.parse_status(files["SU.TXT"]), 1)
        self.assertIn(b"Removing from memory", files["U.TXT"])
        # The vectors the copy hooked and the control vector are as before its start.
        def vectors(dump):
            hooked = ("V 09 ", "V 13 ", "V 1C ", "V 21 ", "V 28 ", "V 60 ")
            return [line for line in dump.decode("latin-1").split("\r\n") if line.startswith(hooked)]
        self.assertEqual(len(vectors(files["A.TXT"])), 6, files["A.TXT"])
        self.assertEqual(vectors(files["B.TXT"]), vectors(files["A.TXT"]))


class ShippedShelf(unittest.TestCase):
    """SHELF.HLP as the package ships it, in HELP\ beside the three books: it goes resident in
    the memory its MEMORY line keeps, its first frame leads to each book, and -u removes it."""

    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="tavik-books-")
        shutil.copy(TAVIK_COM, os.path.join(self.files, "TAVIK.COM"))
        os.makedirs(os.path.join(self.files, "HELP"))
        for name in ("SHELF.HLP", "DOS.HLP", "DOSAPI.HLP", "BIOS.HLP"):
            shutil.copy(os.path.join(BOOKS, name), os.path.join(self.files, "HELP", name))
        batch = (["@echo off", "TAVIK HELP\\SHELF.HLP > T.TXT"] + dosbox_run.status_lines("S.TXT") +
                 ["cls", "echo READY", "COMMAND"])
        self.s = dosbox_session.start(self.files, batch, subfolders=True)

    def tearDown(self):
        self.s.stop()
        shutil.rmtree(self.files, ignore_errors=True)

    def wait_text(self, text, timeout=10):
        self.assertTrue(self.s.wait_for_text(text, timeout), "\n".join(self.s.screen_text()))

    def test_the_shipped_shelf_stays_resident_and_opens_each_book(self):
        self.wait_text("READY", 30)
        files = self.s.files()
        self.assertEqual(dosbox_run.parse_status(files["S.TXT"]), 0, files.get("T.TXT"))
        self.assertTrue(files["T.TXT"].endswith(b"Tavik is now resident with HELP\\SHELF.HLP. Press Alt-/ to Pop up"))
        self.s.settle()
        before = self.s.screen()
        # Each book's name on the first frame is a link to its first frame, in the order of the
        # books: the first link lit, Tab to the next, Enter, and Home back.
        books = []
        for n in range(3):
            self.s.key("alt+slash" if n == 0 else "Home")
            self.wait_text(" 1: Books", 5)
            self.s.key(*(["Tab"] * n))
            self.s.key("Return")
            deadline = time.time() + 5
            while " 1: Books" in self.s.screen_text()[0] and time.time() < deadline:
                time.sleep(0.05)
            self.assertNotIn(" 1: Books", self.s.screen_text()[0], "\n".join(self.s.screen_text()))
            books.append(int(self.s.screen_text()[0].split(":")[0]))
        # The first book's first frame follows the shelf's; each later book's comes later.
        self.assertEqual(books[0], 2, books)
        self.assertLess(books[0], books[1])
        self.assertLess(books[1], books[2])
        self.s.key("Escape")
        self.assertTrue(self.s.wait_for_screen(before, 5), "the screen comes back")
        self.s.type("TAVIK -u > U.TXT\r")
        deadline = time.time() + 10
        while b"Removing from memory" not in self.s.files().get("U.TXT", b"") and time.time() < deadline:
            time.sleep(0.05)
        self.assertIn(b"Removing from memory", self.s.files().get("U.TXT", b""))


if __name__ == "__main__":
    TAVIK_COM, TOOL_DIR, TAVIK_SQ, BOOKS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
