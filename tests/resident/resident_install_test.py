#!/usr/bin/env python3
"""TAVIK.COM installed and removed in a headless DOSBox around small test programs: vectors,
memory and DOS's file table given back, the control vector, a start refused or ended by DOS,
and INT 13h through the copy (command line: resident_dos.py)."""
import os
import shutil

import resident_dos
from resident_dos import Dump, Headless, dosbox_run, files_dir, status

HOOKED = [0x09, 0x13, 0x1C, 0x21, 0x28]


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

if __name__ == "__main__":
    resident_dos.main()
