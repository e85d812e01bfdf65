#!/usr/bin/env python3
# The DOS build's own checks on small fixtures: checkstack.py's sums and refusals, startup_refs.py's refusal.
#
# build_checks_test.py CXX DOS_FLAGS_FILE (the flags TAVIK.COM's sources are compiled with, one a line)
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOS = os.path.join(ROOT, "platform", "dos")

# An entry stub's view of the C++ side: it calls timerHandlerBody, as isr.S does.
ISR = ".code16\n.text\ncalll timerHandlerBody\n"
BODY = """
__attribute__((noinline)) void use(volatile char* p) { p[0] = 1; }
extern "C" void timerHandlerBody() { volatile char b[40]; use(b); }
void layout() { asm(".globl POPUP_STACK_BYTES\\n.set POPUP_STACK_BYTES, %d"); }
"""
DEEP = """
__attribute__((noinline)) void deep() { volatile char buf[400]; use(buf); }
extern "C" void popupOnOwnStack() { deep(); }
"""

# A start-up whose deepest path is dosStart -> indexing (600 bytes and more), under a stack floor.
STARTUP = """
extern "C" void popupOnOwnStack() { volatile char b[8]; use(b); }
__attribute__((noinline)) void indexing() { volatile char buf[600]; use(buf); }
extern "C" void dosStart() { indexing(); }
void floor() { asm(".globl STARTUP_STACK_FLOOR\\n.set STARTUP_STACK_FLOOR, %d"); }
"""


class Fixture:
    def __init__(self, test, source, budget):
        self.dir = tempfile.mkdtemp(prefix="tavik-build-checks-")
        test.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        cpp, self.obj = os.path.join(self.dir, "f.cpp"), os.path.join(self.dir, "f.o")
        with open(cpp, "w") as f:
            f.write(BODY % budget + source)
        subprocess.run([CXX] + FLAGS + ["-c", cpp, "-o", self.obj], check=True, cwd=self.dir)
        self.isr = os.path.join(self.dir, "isr.o")
        subprocess.run(["as", "--32", "-o", self.isr, "-"], input=ISR, text=True, check=True)
        self.report = os.path.join(self.dir, "report.json")

    def checkstack(self):
        # The object itself stands in for the ELF: nm finds POPUP_STACK_BYTES in it all the same.
        return subprocess.run([sys.executable, os.path.join(DOS, "checkstack.py"), "nm", self.obj,
                               "popupOnOwnStack", self.isr, self.report, "--", self.obj, self.isr],
                              capture_output=True, text=True)


class CheckStack(unittest.TestCase):
    def test_the_need_is_the_deepest_path_and_the_nesting_and_must_fit_to_the_byte(self):
        fixture = Fixture(self, DEEP, 60000)
        r = fixture.checkstack()
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(fixture.report) as f:
            figures = json.load(f)
        self.assertEqual([name for name, _ in figures["popup_path"]], ["popupOnOwnStack", "deep", "use"])
        self.assertGreater(figures["popup_path"][1][1], 400)
        self.assertEqual(figures["popup"], sum(frame for _, frame in figures["popup_path"]))
        self.assertEqual(figures["interrupt_body_path"][0][0], "timerHandlerBody")
        self.assertEqual(figures["need"], figures["popup"] + figures["margin"])
        need = figures["need"]
        self.assertEqual(Fixture(self, DEEP, need).checkstack().returncode, 0)
        short = Fixture(self, DEEP, need - 1).checkstack()
        self.assertEqual(short.returncode, 1)
        self.assertIn("the pop-up stack needs %d bytes, PopupStackBytes (resident/resident.h) gives %d"
                      % (need, need - 1), short.stderr)
        self.assertIn("popupOnOwnStack", short.stderr)

    def test_the_start_up_stack_must_hold_its_deepest_path_and_what_nests_on_it(self):
        r = Fixture(self, STARTUP % 0xF000, 60000)
        self.assertEqual(r.checkstack().returncode, 0)
        with open(r.report) as f:
            figures = json.load(f)
        self.assertEqual([name for name, _ in figures["startup_path"]], ["dosStart", "indexing", "use"])
        need = figures["startup"] + figures["startup_margin"]
        self.assertGreater(figures["startup_margin"], 2 * 256)
        self.assertEqual(Fixture(self, STARTUP % (0xFFFE - need), 60000).checkstack().returncode, 0)
        short = Fixture(self, STARTUP % (0xFFFE - need + 1), 60000).checkstack()
        self.assertEqual(short.returncode, 1)
        self.assertIn("the start-up stack needs %d bytes, STARTUP_STACK_FLOOR (platform/dos/tavik.ld) leaves %d"
                      % (need, need - 1), short.stderr)
        self.assertIn("dosStart", short.stderr)

    def test_what_it_cannot_measure_fails_the_check(self):
        cases = [
            ("an indirect call nobody named",
             'void (*volatile hook)();\nextern "C" void popupOnOwnStack() { hook(); }\n',
             "popupOnOwnStack makes an indirect call"),
            ("recursion",
             "void a(int);\n__attribute__((noinline)) void b(int n) { volatile char x[8]; use(x); if (n) a(n - 1); use(x); }\n"
             "__attribute__((noinline)) void a(int n) { volatile char x[8]; use(x); if (n) b(n - 1); use(x); }\n"
             'extern "C" void popupOnOwnStack() { a(3); }\n',
             "recursion on the checked path"),
            ("a function without a stack figure",
             'extern "C" void elsewhere();\nextern "C" void popupOnOwnStack() { elsewhere(); }\n',
             "no stack figure for elsewhere"),
            ("no root", 'void other() {}\n', "0 functions named popupOnOwnStack"),
        ]
        for name, source, message in cases:
            with self.subTest(name):
                r = Fixture(self, source, 60000).checkstack()
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)


# A resident function that calls one of the start-up-only code, linked with tavik.ld.
REFS = """
.code16
.section .text.entry, "ax"
.globl _start
_start: ret
.text
.globl residentThing
residentThing: calll startupThing
.section .startup_only.text, "ax"
.globl startupThing
startupThing: calll residentThing
.globl DEFAULT_POPUP_STACK_TOP
.set DEFAULT_POPUP_STACK_TOP, 0xBED4
"""


class StartupRefs(unittest.TestCase):
    def link(self, source):
        d = tempfile.mkdtemp(prefix="tavik-refs-")
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        obj, elf = os.path.join(d, "r.o"), os.path.join(d, "r.elf")
        subprocess.run(["as", "--32", "-o", obj, "-"], input=source, text=True, check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-T", os.path.join(DOS, "tavik.ld"), "--emit-relocs",
                        "--no-warn-rwx-segments", "-o", elf, obj], check=True)
        return subprocess.run([sys.executable, os.path.join(DOS, "startup_refs.py"), "nm", "readelf", elf],
                              capture_output=True, text=True)

    def test_a_resident_call_into_start_up_only_code_is_refused_by_name(self):
        r = self.link(REFS)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"code or data that stays resident refers to start-up-only code:\n"
                                   r"  residentThing \(\.rel\.text at [0-9a-f]{4}\) refers to startupThing\n?$")

    def test_a_resident_reference_to_a_first_start_up_text_is_refused(self):
        source = REFS.replace("residentThing: calll startupThing", "residentThing: movw $firstText, %ax") + (
            '.section .startup_first.rodata, "a"\n.globl firstText\nfirstText: .ascii "usage"\n')
        r = self.link(source)
        self.assertEqual(r.returncode, 1)
        self.assertIn("residentThing (.rel.text at", r.stderr)
        self.assertIn("refers to firstText", r.stderr)

    def test_start_up_only_code_may_call_resident_code(self):
        r = self.link(REFS.replace("residentThing: calll startupThing", "residentThing: retl"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))


if __name__ == "__main__":
    CXX = sys.argv[1]
    FLAGS = [line for line in open(sys.argv[2]).read().splitlines() if line]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
