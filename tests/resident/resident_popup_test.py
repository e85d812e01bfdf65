#!/usr/bin/env python3
"""TAVIK.COM popped up in a DOSBox window over programs: the hotkey off while another program
hooked after it, programs waiting or computing, the idle path of INT 28h, and programs inside
DOS calls (command line: resident_dos.py)."""
import re
import time

import resident_dos
from resident_dos import POPUP_TEXT, READY, Windowed, status

REFUSAL = (b"Removing from memory\r\n"
           b"Another program has hooked an interrupt after Tavik, so Tavik stays resident\r\n"
           b"with its hotkey disabled (tavik -r enables it again). Remove that program first,\r\n"
           b"then tavik -u can remove Tavik.\r\n")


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

if __name__ == "__main__":
    resident_dos.main()
