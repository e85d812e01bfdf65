#!/usr/bin/env python3
"""TAVIK.COM resident in DOSBox around small test programs: removal, control vectors, programs
popped up over, the idle path, and a long run of pop-ups.

resident_dos_test.py TAVIK.COM HELPFILE TOOLDIR TAVIK.ELF [unittest names]: TOOLDIR holds
VECDUMP.COM, HOOK9.COM, TAKE60.COM, WAIT8.COM, BUSY.COM, IDLE28.COM, DISKIF.COM, LOWMEM.COM,
KILLREAD.COM, READLINE.COM, FILELOOP.COM, KILL3F.COM and FILES.COM; TAVIK.ELF gives the
addresses of the handler stacks. Headless cases run in a plain DOSBox, the others in a window
under Xvfb with keys from xdotool."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

TAVIK_COM = HELP_FILE = TOOL_DIR = TAVIK_ELF = None
TOOLS = ["VECDUMP.COM", "HOOK9.COM", "TAKE60.COM", "WAIT8.COM", "BUSY.COM", "IDLE28.COM",
         "DISKIF.COM", "LOWMEM.COM", "KILLREAD.COM", "READLINE.COM", "FILELOOP.COM", "KILL3F.COM",
         "FILES.COM", "EMSWAIT.COM"]
HOOKED = [0x09, 0x13, 0x1C, 0x21, 0x28]
POPUP_TEXT = "ESC/F10=exit"     # the pop-up's bottom row
REFUSAL = (b"Removing from memory\r\n"
           b"Another program has hooked an interrupt after Tavik, so Tavik stays resident\r\n"
           b"with its hotkey disabled (tavik -r enables it again). Remove that program first,\r\n"
           b"then tavik -u can remove Tavik.\r\n")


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


class Removal(Headless):
    def test_u_gives_everything_back_and_a_new_install_takes_the_lowest_vector(self):
        out = self.run_batch(["VECDUMP > A.TXT", "TAVIK TAVIK.HLP", "VECDUMP > B.TXT",
                              "TAVIK -u > U.TXT"] + status("S.TXT") +
                             ["VECDUMP > C.TXT", "TAVIK TAVIK.HLP", "VECDUMP > D.TXT"])
        before, resident, after, again = (Dump(out[n]) for n in ("A.TXT", "B.TXT", "C.TXT", "D.TXT"))
        self.assertEqual(self.status_of(out, "S.TXT"), 1)
        self.assertIn(b"Removing from memory", out["U.TXT"])
        tavik = resident.vectors[0x60][0]
        self.assertIn(tavik, resident.owners(), "the control vector 60h leads to Tavik's PSP")
        for v in HOOKED:
            self.assertEqual(resident.vectors[v][0], tavik, "vector %02Xh hooked" % v)
            self.assertEqual(after.vectors[v], before.vectors[v], "vector %02Xh back" % v)
        self.assertEqual(after.vectors[0x60], (0, 0), "control vector null again")
        # The dump run after removal loads where Tavik was, so its own PSP may be the same.
        self.assertNotIn(tavik, after.owners() - {after.psp}, "no memory block owned by Tavik's PSP")
        self.assertEqual(after.largest, before.largest, "the same largest free block")
        self.assertEqual(after.mcbs, before.mcbs, "the same memory chain as before install")
        self.assertEqual(again.vectors[0x60][0], again.vectors[0x09][0], "60h taken again")
        self.assertEqual(again.vectors[0x61], (0, 0))


STARTED = (b"Corvane subset Popup program V1.1\r\n"
           b"Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
           b"\r\n"
           b"Tavik is now resident with TAVIK.HLP. Press Alt-/ to Pop up")


def free_files(data):
    """FILES.COM's count of the free entries of DOS's system file table."""
    line = data.decode("latin-1").strip()
    if not line.startswith("F "):
        raise ValueError("no count from FILES.COM: %r" % data)
    return int(line[2:], 16)


class FileTable(Headless):
    """Batch files that load and remove Tavik with their output redirected: DOS's file table
    (counted by FILES.COM) and the redirected files, as a DOS user finds them."""

    def test_a_redirected_start_writes_its_file_whole_while_the_copy_is_resident(self):
        out = self.run_batch(["TAVIK TAVIK.HLP > LOG", "TYPE LOG > T.TXT", "FILES > R.TXT",
                              "TAVIK -u > U.TXT", "FILES > A.TXT"])
        # A handle kept open would leave LOG without its size in the directory: TYPE sees nothing.
        self.assertEqual(out["T.TXT"], STARTED)
        self.assertEqual(free_files(out["R.TXT"]), free_files(out["A.TXT"]) - 1,
                         "while resident the copy holds one entry, its help file's")

    def test_20_redirected_installs_and_removals_give_back_every_entry(self):
        lines = ["FILES > A.TXT"]
        for _ in range(20):
            lines += ["TAVIK TAVIK.HLP > O.TXT", "TAVIK -u > U.TXT"]
        out = self.run_batch(lines + ["FILES > B.TXT"])
        self.assertIn("B.TXT", out, "a program still runs")
        self.assertEqual(free_files(out["B.TXT"]), free_files(out["A.TXT"]))
        self.assertEqual(out["O.TXT"], STARTED)
        self.assertIn(b"Removing from memory", out["U.TXT"])

    def test_dos_switches_and_the_help_with_their_statuses(self):
        out = self.run_batch(["VECDUMP > A.TXT", "TAVIK TAVIK.HLP > I.TXT", "TAVIK /? > H.TXT"]
                             + status("H.ST") + ["TAVIK /W > W.TXT"] + status("W.ST")
                             + ["TAVIK /r > R.TXT"] + status("R.ST")
                             + ["TAVIK /U > U.TXT"] + status("U.ST") + ["VECDUMP > B.TXT"])
        for name, want in (("H.ST", 0), ("W.ST", 3), ("R.ST", 2), ("U.ST", 1)):
            self.assertEqual(self.status_of(out, name), want, name)
        self.assertIn(b"Exit status", out["H.TXT"])
        banner = STARTED[:STARTED.index(b"Tavik is now")]
        self.assertEqual((out["W.TXT"], out["R.TXT"]), (banner, banner), "requests sent, nothing said")
        self.assertIn(b"Removing from memory", out["U.TXT"])
        before, after = Dump(out["A.TXT"]), Dump(out["B.TXT"])
        self.assertEqual(after.vectors[0x60], (0, 0), "/U removed the copy")
        for v in HOOKED:
            self.assertEqual(after.vectors[v], before.vectors[v], "vector %02Xh back" % v)


class LowMemory(Headless):
    def test_less_than_64_kb_free_is_refused_before_anything_is_written(self):
        out = self.run_batch(["VECDUMP > A.TXT", "LOWMEM", "VECDUMP > B.TXT",
                              "TAVIK TAVIK.HLP > T.TXT"] + status("S.TXT") + ["VECDUMP > C.TXT"])
        before, squeezed, after = (Dump(out[n]) for n in ("A.TXT", "B.TXT", "C.TXT"))
        self.assertLess(squeezed.largest, 0x1000, "the next program gets less than 64 KB")
        self.assertEqual(out["T.TXT"], b"Tavik needs 64 KB of free memory to start\r\n")
        self.assertEqual(self.status_of(out, "S.TXT"), 1)
        self.assertEqual(after.vectors, squeezed.vectors, "no vector taken")
        self.assertEqual(after.mcbs, squeezed.mcbs, "memory as it was")
        self.assertGreater(before.largest, 0x1000)


class TakenControlVector(Headless):
    def test_60h_taken_tavik_takes_61h_and_later_copies_find_it(self):
        out = self.run_batch(["TAKE60", "TAVIK TAVIK.HLP", "VECDUMP > A.TXT",
                              "TAVIK TAVIK.HLP > X.TXT"] + status("S1.TXT") +
                             ["TAVIK -w"] + status("S2.TXT") + ["TAVIK -r"] + status("S3.TXT") +
                             ["TAVIK -u"] + status("S4.TXT") +
                             ["VECDUMP > B.TXT", "TAVIK TAVIK.HLP", "VECDUMP > C.TXT"])
        resident, removed, again = (Dump(out[n]) for n in ("A.TXT", "B.TXT", "C.TXT"))
        take60 = resident.vectors[0x60]
        self.assertNotEqual(take60, (0, 0))
        self.assertNotEqual(take60[0], resident.vectors[0x09][0], "60h stays TAKE60's")
        self.assertEqual(resident.vectors[0x61][0], resident.vectors[0x09][0], "Tavik on 61h")
        self.assertEqual(resident.vectors[0x62], (0, 0), "one vector claimed, no more")
        self.assertEqual([self.status_of(out, "S%d.TXT" % i) for i in range(1, 5)], [26, 3, 2, 1])
        self.assertIn(b"Tavik is already resident", out["X.TXT"])
        self.assertEqual(removed.vectors[0x60], take60)
        self.assertEqual(removed.vectors[0x61], (0, 0))
        self.assertEqual(again.vectors[0x61][0], again.vectors[0x09][0], "61h taken again")


class AbortedStart(Headless):
    def test_a_start_ended_by_dos_leaves_no_control_vector(self):
        # KILLREAD ends a start-up at its first file read after it set a vector of 60h..67h,
        # as Ctrl-C or Abort would: the control vector must be claimed after the last read.
        out = self.run_batch(["KILLREAD", "VECDUMP > A.TXT", "TAVIK TAVIK.HLP > T.TXT"] +
                             status("S1.TXT") + ["VECDUMP > B.TXT", "TAVIK -u > U.TXT"] +
                             status("S2.TXT") + ["VECDUMP > C.TXT"])
        before, resident, removed = (Dump(out[n]) for n in ("A.TXT", "B.TXT", "C.TXT"))
        self.assertEqual(self.status_of(out, "S1.TXT"), 0, out["T.TXT"])
        self.assertIn(b"Tavik is now resident", out["T.TXT"])
        tavik = resident.vectors[0x09][0]
        self.assertEqual(resident.vectors[0x60][0], tavik, "the control vector leads to the copy")
        self.assertIn(tavik, resident.owners())
        self.assertEqual(self.status_of(out, "S2.TXT"), 1)
        self.assertIn(b"Removing from memory", out["U.TXT"])
        for v in range(0x60, 0x68):
            self.assertEqual(removed.vectors[v], before.vectors[v], "vector %02Xh as before" % v)


class DiskWrapper(Headless):
    def test_int13h_gives_back_what_the_bios_gives_flags_included(self):
        # A blank 1.44 MB image as drive A: answers AH=08h with its geometry; DOSBox's INT 13h
        # sets carry in the caller's flags word and returns by IRET, as many BIOSes do.
        src = files_dir()
        try:
            with open(os.path.join(src, "FLOPPY.IMG"), "wb") as f:
                f.truncate(1474560)
            drive, out = dosbox_run.run(src, ["imgmount 0 C:\\FLOPPY.IMG -t floppy -fs none",
                                              "DISKIF > A.TXT", "TAVIK TAVIK.HLP",
                                              "DISKIF > B.TXT"], timeout=60)
            shutil.rmtree(drive, ignore_errors=True)
        finally:
            shutil.rmtree(src, ignore_errors=True)
        direct, wrapped = out["A.TXT"].strip(), out["B.TXT"].strip()
        self.assertTrue(direct.startswith(b"F=") and b"BX=1104 CX=4F12" in direct, direct)
        self.assertEqual(wrapped, direct, "the same flags and result registers through Tavik")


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


class HookedAfterTavik(Windowed):
    batch = ["TAVIK TAVIK.HLP", "HOOK9", "TAVIK -u > U.TXT"] + status("S.TXT") + READY

    def test_removal_refused_hotkey_off_until_r(self):
        self.wait_text("READY")
        self.assertEqual(self.file_status("S.TXT"), 4)
        u = self.s.files()["U.TXT"]
        self.assertTrue(u.endswith(REFUSAL), u)
        self.assert_no_popup()
        self.s.type("tavik -r\r")
        time.sleep(0.5)
        self.clear_screen()
        self.pop_up_and_leave()


class OverPrograms(Windowed):
    batch = None

    def setUp(self):
        pass

    def start(self, program):
        self.batch = ["TAVIK TAVIK.HLP", "cls", program] + status("S.TXT") + ["echo ENDED", "COMMAND"]
        Windowed.setUp(self)

    def test_over_a_program_waiting_in_dos_for_a_key(self):
        self.start("WAIT8")
        self.wait_text("WAIT8 waiting")
        self.pop_up_and_leave()
        self.s.key("k")
        self.wait_text("WAIT8 got 6B", 5)
        self.wait_text("ENDED", 10)
        self.assertEqual(self.file_status("S.TXT"), 0x6B, "the key after Esc went to the program")

    def test_over_a_program_computing_in_a_loop(self):
        self.start("BUSY")
        self.wait_text("BUSY running")
        self.pop_up_and_leave()
        self.wait_text("BUSY rounds=", 15)
        line = self.last_line_with("BUSY rounds=")
        m = re.match(r"BUSY rounds=(\w{8}) sum=(\w{8}) total=(\w{8}) fs=(\w{4}) gs=(\w{4}) esp=(\w{4})",
                     line)
        self.assertTrue(m, line)
        rounds = int(m.group(1), 16)
        self.assertGreater(rounds, 0)
        self.assertEqual((int(m.group(2), 16), int(m.group(3), 16)), busy_checksums(rounds))
        self.assertEqual(m.group(4, 5, 6), ("1234", "5678", "ABCD"), "segment and high ESP kept")
        self.wait_text("ENDED", 10)
        self.assertEqual(self.file_status("S.TXT"), 0)


def busy_checksums(rounds):
    """BUSY.COM's sum and total after rounds rounds: h = h*K + t[i] over the table is linear in
    h, so a round is h = h*K^4096 + H (+ the round number)."""
    mask, k = 0xFFFFFFFF, 0x01000193
    table = [(i * 7 + 3) & 0xFF for i in range(4096)]
    hash0 = 0
    for b in table:
        hash0 = (hash0 * k + b) & mask
    kn = pow(k, 4096, 1 << 32)
    h, total = 0x12345678, 0
    for r in range(rounds):
        h = (h * kn + hash0 + r) & mask
        total = (total + h) & mask
    return h, total


class IdlePath(Windowed):
    batch = ["TAVIK TAVIK.HLP", "cls", "IDLE28"] + status("S1.TXT") + ["cls", "IDLE28 n"] + \
        status("S2.TXT") + READY

    def test_popup_from_int28_while_indos_is_set_and_deferred_without_it(self):
        self.wait_text("IDLE28 waiting")
        self.pop_up_and_leave()
        self.s.key("k")
        self.wait_file("S1.TXT")  # the first run's text stays on screen until the CLS
        self.assertEqual(self.file_status("S1.TXT"), 0x6B)
        self.wait_text("IDLE28 waiting")  # the second run, after CLS
        # InDOS 1 and no INT 28h: the tick may not start the pop-up; it waits until InDOS is 0.
        self.assert_no_popup(1.0)
        self.s.key("j")
        self.wait_text(POPUP_TEXT, 5)
        self.s.key("Escape")
        self.wait_text("READY")
        self.assertEqual(self.file_status("S2.TXT"), 0x6A, "the program got its key")


def fileloop_contents(k, n):
    """FL<k>.DAT as FILELOOP.COM's round n writes it."""
    return bytes((i * 7 + n + k * 31) & 0xFF for i in range(4096))


class BusyInDos(Windowed):
    """Programs inside DOS calls: DOSBox keeps InDOS at 0 there, so only Tavik's own count of
    the calls in progress holds the pop-up back until the call has returned."""
    batch = None

    def setUp(self):
        pass

    def start(self, lines):
        self.batch = lines + ["echo ENDED", "COMMAND"]
        Windowed.setUp(self)

    def test_a_line_read_through_a_handle_stays_whole(self):
        self.start(["TAVIK TAVIK.HLP", "cls", "READLINE"] + status("S.TXT"))
        self.wait_text("READLINE waiting")
        self.s.settle()
        self.s.type("ab")
        self.wait_text("ab", 5)
        # Held back while DOS reads the line: an Esc now would be a key of the line.
        self.assert_no_popup(1.0)
        self.s.type("cd")
        self.s.key("Return")
        self.wait_text(POPUP_TEXT, 5)  # on the way out of the read
        self.s.key("Escape")
        self.wait_text("READLINE got", 5)
        self.wait_text("ENDED", 10)
        rows = [r.rstrip() for r in self.s.screen_text()]
        self.assertIn("READLINE got 61 62 63 64 0D 0A", rows)
        self.assertEqual(rows[rows.index("READLINE waiting") + 1], "abcd", "the echo is whole")
        self.assertEqual(self.file_status("S.TXT"), 6)

    def test_20_popups_over_a_program_busy_with_files_come_within_2_ticks(self):
        self.start(["TAVIK TAVIK.HLP", "cls", "FILELOOP"] + status("S.TXT"))
        self.wait_text("FILELOOP running")
        self.s.settle()
        delays = []
        for _ in range(20):
            before = self.s.screen()
            t0 = self.s.ticks()
            self.s.key("alt+slash")
            self.wait_text(POPUP_TEXT, 5)
            delays.append(self.s.ticks() - t0)
            self.s.key("Escape")
            deadline = time.time() + 5
            while self.s.screen() != before and time.time() < deadline:
                time.sleep(0.005)
            self.assertEqual(self.s.screen(), before, "the screen comes back")
        print("ticks from Alt-/ to the pop-up:", delays)
        self.assertLessEqual(max(delays), 2, delays)
        self.s.key("q")
        self.wait_text("ENDED", 15)
        line = self.last_line_with("FILELOOP rounds=")
        m = re.match(r"FILELOOP rounds=(\w{8}) errors=(\w{4})", line)
        self.assertTrue(m, line)
        self.assertEqual(m.group(2), "0000", "every DOS call gave back its results and registers")
        self.assertEqual(self.file_status("S.TXT"), 0)
        last = int(m.group(1), 16) - 1
        files = self.s.files()
        for k in range(4):
            self.assertEqual(files["FL%d.DAT" % k], fileloop_contents(k, last), "FL%d.DAT" % k)

    def test_a_program_ended_inside_a_dos_call_leaves_no_call_counted(self):
        self.start(["KILL3F", "TAVIK TAVIK.HLP", "KILL3F x"] + status("S.TXT") + READY)
        self.wait_text("READY")
        self.assertEqual(self.file_status("S.TXT"), 7, "DOS ended KILL3F inside its read")
        self.clear_screen()
        self.pop_up_and_leave()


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


class LargeMemory(Windowed):
    """A file of 1024 frames with names of 19 characters and '.REMARK MEMORY 65520': its names take
    about 22 KB of heap, more than the start-up could give if the viewer's link table lay in
    the image below the heap (it once did); the table lies at the top of the memory kept, over
    the start-up stack and start-up-only code of the start, and a pop-up that fills it with
    links must leave everything else as it was. (Names of 20 characters no longer fit since
    the paste and the mouse: the heap's room at start-up is in docs/memory-map.md.)"""
    batch = ["TAVIK BIG.HLP > T.TXT"] + status("S.TXT") + READY
    LINKS = 300

    @staticmethod
    def name(i):
        return "Frame%014d" % i

    def setUp(self):
        self.src = files_dir()
        lines = [".FRAME Index", ".TITLE Every link"]
        # 300 links, three to a line of the index frame: more than one screen page holds.
        for row in range(0, self.LINKS, 3):
            lines.append(" ".join("~F%s~E" % self.name(i) for i in range(row, row + 3)))
        for i in range(1023):
            lines += [".FRAME " + self.name(i), "Text of frame %d, on to ~F%s~E." % (i, self.name((i + 1) % 1023))]
        lines.append(".REMARK MEMORY 65520")
        with open(os.path.join(self.src, "BIG.HLP"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
        self.s = dosbox_session.start(self.src, ["@echo off"] + self.batch)

    def test_a_file_with_the_largest_memory_pops_up_and_follows_its_links(self):
        self.wait_text("READY", 60)
        self.assertEqual(self.file_status("S.TXT"), 0, self.s.files().get("T.TXT"))
        self.s.settle()
        before, cursor = self.s.screen(), self.s.cursor()
        self.s.key("alt+slash")
        self.wait_text(POPUP_TEXT)
        self.wait_text(self.name(0))
        # From the first link, twelve Tabs to the 13th; Enter follows it.
        self.s.key(*(["Tab"] * 12))
        self.s.key("Return")
        self.wait_text("Text of frame 12, on to " + self.name(13))
        self.s.key("Tab", "Return")
        self.wait_text("Text of frame 13, on to " + self.name(14))
        self.s.key("Escape")
        self.assertTrue(self.s.wait_for_screen(before, 5), "the screen comes back byte for byte")
        self.assertEqual(self.s.cursor(), cursor)
        self.s.type("TAVIK -u > U.TXT\r")
        deadline = time.time() + 10
        while b"Removing from memory" not in self.s.files().get("U.TXT", b"") and time.time() < deadline:
            time.sleep(0.05)
        self.assertIn(b"Removing from memory", self.s.files().get("U.TXT", b""))


class ManyPopups(Windowed):
    batch = ["TAVIK TAVIK.HLP"] + READY
    count = 200

    def check(self, name):
        self.s.type("CHECK %s\r" % name)
        self.wait_text("CHECKED %s" % name, 20)
        self.clear_screen()
        return Dump(self.s.files()[name + ".TXT"])

    def setUp(self):
        super().setUp()
        # The check runs inside the same shell each time, so both dumps see the same memory.
        with open(os.path.join(self.s.drive, "CHECK.BAT"), "wb") as f:
            f.write(dosbox_run.dos_text(
                ["@echo off", "VECDUMP > %1.TXT", "TAVIK -w"] + status("%1W.TXT") +
                ["TAVIK -r"] + status("%1R.TXT") + ["echo CHECKED %1"]))

    def handler_stacks(self, tavik):
        return handler_stacks(self.s, tavik)

    def test_200_popups_lose_no_memory_and_leave_the_copy_answering(self):
        self.wait_text("READY")
        first = self.check("A")
        tavik = first.vectors[0x60][0]
        for i in range(self.count):
            self.pop_up_and_leave()
        last = self.check("B")
        self.assertEqual(last.largest, first.largest, "largest free block unchanged")
        self.assertEqual(last.mcbs, first.mcbs)
        for n in ("AW", "BW"):
            self.assertEqual(self.file_status(n + ".TXT"), 3)
        for n in ("AR", "BR"):
            self.assertEqual(self.file_status(n + ".TXT"), 2)
        self.pop_up_and_leave()
        # Going resident fills the free memory between the heap and the pop-up stack's top with
        # the canary word: the lowest word the pop-ups changed is as deep as they ran. The window
        # read is twice the build's PopupStackBytes, and its lowest word must still be painted.
        size = symbol(TAVIK_ELF, "POPUP_STACK_BYTES")
        top = symbol(TAVIK_ELF, "DEFAULT_POPUP_STACK_TOP")
        canary = symbol(TAVIK_ELF, "POPUP_STACK_CANARY").to_bytes(2, "little")
        data = self.s.peek(tavik, top - 2 * size, 2 * size)
        self.assertEqual(data[:2], canary, "free memory painted %d bytes below the top (%04Xh)"
                         % (2 * size, top - 2 * size))
        used = next((2 * size - i for i in range(0, 2 * size, 2) if data[i:i + 2] != canary), 0)
        print("pop-up stack: %d of %d bytes used" % (used, size))
        self.assertLessEqual(used, size, "the pop-ups ran deeper than PopupStackBytes")
        for name, (canary, used, size) in self.handler_stacks(tavik).items():
            print("%s: %d of %d bytes used" % (name, used, size))
            self.assertEqual(canary, 0x5AA5, "%s canary word intact" % name)
            self.assertLess(used, size - 2)


def mem_kb(text, kind):
    """The KB MEM reports free of kind ("conventional", "upper", "expanded"), or None."""
    m = re.search(rb"(\d+) Kb free %s memory" % kind.encode(), text)
    return int(m.group(1)) if m else None


class Placed(Windowed):
    """Where TAVIK.COM lives in a DOSBox with upper memory or without, with real keys: MEM
    while it is resident, pop-ups over the prompt and over EMSWAIT.COM (its own EMS pages
    mapped, waiting in DOS for a key), then -u and MEM again as before. Everything runs in the
    one shell at the prompt, so the MEMs see the same memory besides the copy."""
    batch = READY

    def wait_for_file(self, name, text, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            data = self.s.files().get(name, b"")
            if text in data:
                return data
            time.sleep(0.05)
        self.fail("%s never held %r:\n%s" % (name, text, "\n".join(self.s.screen_text())))

    def command(self, line, output, text):
        self.s.type(line + "\r")
        return self.wait_for_file(output, text)

    def check_resident(self, before, resident, dump):
        raise NotImplementedError

    def after_popups(self):
        pass

    def test_pops_up_over_the_prompt_and_a_program_with_its_own_ems_pages_and_gives_all_back(self):
        self.wait_text("READY", 30)
        before = self.command("mem > M1.TXT", "M1.TXT", b"expanded memory")
        self.command("tavik tavik.hlp > T.TXT", "T.TXT", b"Tavik is now resident")
        resident = self.command("mem > M2.TXT", "M2.TXT", b"expanded memory")
        self.command("vecdump > V2.TXT", "V2.TXT", b"\r\nL ")
        self.check_resident(before, resident, Dump(self.s.files()["V2.TXT"]))
        self.clear_screen()
        for _ in range(3):
            self.pop_up_and_leave()
        self.s.type("emswait\r")
        self.wait_text("EMSWAIT waiting")
        self.pop_up_and_leave()
        self.s.key("k")
        self.wait_text("EMSWAIT got 6B", 5)
        self.assertIn("EMSWAIT got 6B ok", [r.rstrip() for r in self.s.screen_text()],
                      "the program's pages and bytes where it left them")
        self.after_popups()
        self.command("tavik -u > U.TXT", "U.TXT", b"Removing from memory")
        after = self.command("mem > M3.TXT", "M3.TXT", b"expanded memory")
        self.assertEqual(after, before, "MEM as before the copy came")


class UpperMemory(Placed):
    """DOSBox's defaults: one upper memory block of 65520 bytes, and EMS."""

    def check_resident(self, before, resident, dump):
        tavik = dump.vectors[0x09][0]
        self.assertGreaterEqual(tavik, 0xA000, "the copy in upper memory")
        self.assertIn(("M", tavik - 1, tavik, 0x0C00), dump.mcbs, "its block of 48 KB, its own")
        self.assertEqual(mem_kb(resident, "conventional"), mem_kb(before, "conventional"))
        self.assertEqual(mem_kb(before, "upper") - mem_kb(resident, "upper"), 48)
        self.assertEqual(mem_kb(resident, "expanded"), mem_kb(before, "expanded"))


class ExpandedMemory(Placed):
    """No upper memory (umb=false): the stub in conventional memory, the rest in EMS pages."""
    extra = "[dos]\numb=false"

    def check_resident(self, before, resident, dump):
        tavik = dump.vectors[0x09][0]
        self.assertLess(tavik, 0xA000)
        stub = [size for _, mcb, owner, size in dump.mcbs if owner == tavik]
        self.assertEqual(len(stub), 1, "one block, its PSP and stub: %r" % dump.mcbs)
        self.assertLessEqual((stub[0] + 1) * 16, 4096, "the stub with its PSP and control block")
        self.assertEqual(dump.vectors[0x67][0], tavik + 0x10, "its EMS hook behind the EMMXXXX0 name")
        self.assertLessEqual(mem_kb(before, "conventional") - mem_kb(resident, "conventional"), 4)
        self.assertEqual(mem_kb(before, "expanded") - mem_kb(resident, "expanded"), 48)
        self.tavik = tavik

    def after_popups(self):
        # The stub's stacks, in conventional memory: interrupts during a pop-up in the page
        # frame run on the nested one.
        for name, (canary, used, size) in handler_stacks(self.s, self.tavik).items():
            print("%s: %d of %d bytes used" % (name, used, size))
            self.assertEqual(canary, 0x5AA5, "%s canary word intact" % name)
            self.assertLess(used, size - 2)


if __name__ == "__main__":
    TAVIK_COM, HELP_FILE, TOOL_DIR, TAVIK_ELF = sys.argv[1:5]
    # The session's files() leaves its reads to the garbage collector.
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2, warnings="ignore")
