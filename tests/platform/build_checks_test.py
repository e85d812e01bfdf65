#!/usr/bin/env python3
# The DOS build's own checks on small fixtures: checkstack.py's sums and refusals (the assembly's frames among them), startup_refs.py's and stub_refs.py's refusals.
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

# An entry stub as isr.S's are: it chains to the previous handler (a far return into the vector
# over the flags, CS and the offset to come back to: 6 bytes above its own INT frame of 6, and
# 2 more on one path), then calls timerHandlerBody through isrCall, with 6 + 2 + 2 + 2 + 32 + 4
# bytes on the stack under that call.
ISR = """
.code16
.text
timerHandler:
    testw %ax, %ax
    jz 1f
    pushw %ax
    pushfw
    pushw %cs
    pushw $2f
    pushw %ax
    pushw %ax
    lretw
2:  popw %ax
    iretw
1:  pushfw
    pushw %cs
    pushw $3f
    pushw %ax
    pushw %ax
    lretw
3:  pushw %ax
    pushw $timerHandlerBody
    callw isrCall
    addw $2, %sp
    iretw
isrCall:
    pushal
    movw %sp, %bp
    movzwl 34(%bp), %edi
    pushl %eax
    calll *%edi
    addw $4, %sp
    popal
    retw $2
"""
STUB_BYTES, HOOK_BYTES = 48, 8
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
        self.more = []

    def figures(self):
        r = self.checkstack()
        if r.returncode != 0:
            raise AssertionError(r.stderr)
        with open(self.report) as f:
            return json.load(f)

    def checkstack(self):
        # The object itself stands in for the ELF: nm finds POPUP_STACK_BYTES in it all the same.
        return subprocess.run([sys.executable, os.path.join(DOS, "checkstack.py"), "nm", "objdump", self.obj,
                               "popupOnOwnStack", self.isr, self.report, "--", self.obj, self.isr] + self.more,
                              capture_output=True, text=True)

    def assemble(self, source):
        """Another assembly object among the checked ones."""
        obj = os.path.join(self.dir, "a%d.o" % len(self.more))
        subprocess.run(["as", "--32", "-o", obj, "-"], input=".code16\n.text\n" + source, text=True, check=True)
        self.more.append(obj)
        return self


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
        self.assertEqual((figures["stub"], figures["hook"]), (STUB_BYTES, HOOK_BYTES))
        self.assertEqual(figures["interrupt_level"], 256 + STUB_BYTES + figures["interrupt_body"])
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


# A routine in assembly on the pop-up path: 4 (CALLL) + 4 + 2 + 10 on the stack, a local call
# that pushes 2 + 4 more (26 in all), and on one branch a call of C++ with 4 more under it.
ASM_ROUTINE = """
.globl asmThing
asmThing:
    pushl %ebp
    pushw %bx
    subl $10, %esp
    callw 1f
    testw %ax, %ax
    jz 2f
    pushl %eax
    calll CALLEE
    addl $4, %esp
2:  addl $10, %esp
    popw %bx
    popl %ebp
    retl
1:  pushl %ecx
    popl %ecx
    retw
"""
CALLS_ASM = """
__attribute__((noinline)) extern "C" void %s() { volatile char buf[%d]; use(buf); }
extern "C" void asmThing();
extern "C" void popupOnOwnStack() { asmThing(); }
"""


class AssemblyFrames(unittest.TestCase):
    def test_a_routine_is_measured_from_its_object_with_what_it_calls(self):
        fixture = Fixture(self, CALLS_ASM % ("deepBody", 300), 60000).assemble(ASM_ROUTINE.replace("CALLEE", "deepBody"))
        path = fixture.figures()["popup_path"]
        self.assertEqual([name for name, _ in path], ["popupOnOwnStack", "asmThing", "deepBody", "use"])
        self.assertEqual(path[1][1], 24)
        self.assertGreater(path[2][1], 300)
        # Without the call of C++ the deepest point is inside the local call.
        alone = ASM_ROUTINE.replace("    pushl %eax\n    calll CALLEE\n    addl $4, %esp\n", "")
        fixture = Fixture(self, CALLS_ASM % ("deepBody", 300), 60000).assemble(alone)
        self.assertEqual(fixture.figures()["popup_path"][1:], [["asmThing", 26]])

    def test_what_moves_the_stack_unaccounted_fails_the_check(self):
        cases = [
            ("a pop of what was not pushed", ".globl asmThing\nasmThing:\n popw %ax\n retl\n",
             "pops what it did not push"),
            ("a loop that pushes", ".globl asmThing\nasmThing:\n1: pushw %ax\n loop 1b\n retl\n",
             "paths meet"),
            ("a return that leaves a word", ".globl asmThing\nasmThing:\n pushw %ax\n retl\n",
             "asmThing returns with the stack not as it found it"),
            ("an indirect call", ".globl asmThing\nasmThing:\n calll *%eax\n retl\n",
             "asmThing makes an indirect call"),
        ]
        for name, source, message in cases:
            with self.subTest(name):
                r = Fixture(self, CALLS_ASM % ("deepBody", 8), 60000).assemble(source).checkstack()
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


# A resident stub and a mapped part, linked with tavik.ld: the stub's code (one helper that
# uses the stub's data, one that uses none), its data, and mapped code that calls the second.
STUB = """
.code16
.section .text.entry, "ax"
.globl _start
_start: ret
.section .stub.text, "ax"
.globl stubEntry
stubEntry: retl
.globl stubUsesFlag
stubUsesFlag: movw stubFlag, %ax
retl
.globl stubPure
stubPure: movw stubTable, %ax
retl
.section .stub.rodata, "a"
stubTable: .word stubEntry
.section .stub.data, "aw"
.globl stubFlag
stubFlag: .word 0
.text
.globl mappedThing
mappedThing: calll stubPure
retl
.balign 4
.globl DEFAULT_POPUP_STACK_TOP
.set DEFAULT_POPUP_STACK_TOP, 0xBED4
"""


class StubRefs(unittest.TestCase):
    def check(self, source):
        d = tempfile.mkdtemp(prefix="tavik-stub-refs-")
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        obj, elf = os.path.join(d, "s.o"), os.path.join(d, "s.elf")
        subprocess.run(["as", "--32", "-o", obj, "-"], input=source, text=True, check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-T", os.path.join(DOS, "tavik.ld"), "--emit-relocs",
                        "--no-warn-rwx-segments", "-o", elf, obj], check=True)
        return subprocess.run([sys.executable, os.path.join(DOS, "stub_refs.py"), elf],
                              capture_output=True, text=True)

    def test_a_stub_that_calls_pure_stub_code_from_the_mapped_part_passes(self):
        r = self.check(STUB)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_each_way_around_the_hand_over_is_refused_by_name(self):
        cases = [
            ("the stub calls the mapped part", ("stubEntry: retl", "stubEntry: calll mappedThing"),
             r"the stub's stubEntry \(at [0-9a-f]{4}\) refers to mappedThing, outside the stub"),
            ("the mapped part reads the stub's data", ("mappedThing: calll stubPure", "mappedThing: movw stubFlag, %ax"),
             r"mappedThing \(at [0-9a-f]{4}\) refers to stubFlag, data the stub writes"),
            ("the mapped part runs stub code that reads the stub's data",
             ("mappedThing: calll stubPure", "mappedThing: calll stubUsesFlag"),
             r"stubUsesFlag, which the mapped part calls, \(at [0-9a-f]{4}\) refers to stubFlag"),
            ("the same, one stub call further", ("stubPure: movw stubTable, %ax", "stubPure: calll stubUsesFlag"),
             r"stubUsesFlag, which the mapped part calls"),
        ]
        for name, (old, new), message in cases:
            with self.subTest(name):
                r = self.check(STUB.replace(old, new))
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, message)


if __name__ == "__main__":
    CXX = sys.argv[1]
    FLAGS = [line for line in open(sys.argv[2]).read().splitlines() if line]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
