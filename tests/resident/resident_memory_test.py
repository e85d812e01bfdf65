#!/usr/bin/env python3
"""TAVIK.COM's memory in a DOSBox window: a file that takes the largest memory, 200 pop-ups that
must lose nothing and stay within their stacks, and the copy placed in upper memory or in EMS
pages (command line: resident_dos.py)."""
import os
import re
import time

import resident_dos
from resident_dos import (POPUP_TEXT, READY, Dump, Windowed, dosbox_run, dosbox_session,
                          files_dir, handler_stacks, status, symbol)


class LargeMemory(Windowed):
    """A file of 1024 frames with names of 20 characters and '.REMARK MEMORY 65520': its names take
    about 23 KB of heap, more than the start-up could once give while the viewer's link table
    lay in the image below the heap; the table now lies at the top of the memory kept, over
    the start-up stack and start-up-only code of the start, and a pop-up that fills it with
    links must leave everything else as it was."""
    batch = ["TAVIK BIG.HLP > T.TXT"] + status("S.TXT") + READY
    LINKS = 300

    @staticmethod
    def name(i):
        return "Frame%015d" % i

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
        size = symbol(resident_dos.TAVIK_ELF, "POPUP_STACK_BYTES")
        top = symbol(resident_dos.TAVIK_ELF, "DEFAULT_POPUP_STACK_TOP")
        canary = symbol(resident_dos.TAVIK_ELF, "POPUP_STACK_CANARY").to_bytes(2, "little")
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
    resident_dos.main()
