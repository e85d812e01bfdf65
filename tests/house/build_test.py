#!/usr/bin/env python3
# The build's own habits: every DOS program made by the one CMake function, a Ninja build that configures and plans, the host tests run before the DOSBox ones.
#
# build_test.py CMAKE [NINJA]
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# What making a DOS program takes; only cmake/dos.cmake (tavik_dos_program) may use it.
RECIPE = re.compile(r"link\.sh|compile\.sh|\bnasm\b|-m16|--oformat|TAVIK_DOS_LD|TAVIK_DOS_OBJCOPY|"
                    r"\$\{TAVIK_DOS_CXX_FLAGS\}.*-c\b")


def cmake_files():
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(folder, name)


class Build(unittest.TestCase):
    def test_every_dos_program_is_made_by_tavik_dos_program(self):
        found = []
        for path in cmake_files():
            rel = os.path.relpath(path, ROOT)
            if rel == os.path.join("cmake", "dos.cmake"):
                continue
            with open(path) as f:
                for number, line in enumerate(f, 1):
                    if not line.lstrip().startswith("#") and RECIPE.search(line):
                        found.append("%s:%d: %s" % (rel, number, line.strip()))
        self.assertEqual(found, [], "a DOS build step outside tavik_dos_program (cmake/dos.cmake)")
        with open(os.path.join(ROOT, "cmake", "dos.cmake")) as f:
            self.assertEqual(len(re.findall(r"COMMAND sh \$\{TAVIK_DOS_DIR\}/link\.sh", f.read())), 1)

    def test_no_guard_for_parts_of_the_tree_that_are_always_there(self):
        for path in cmake_files():
            with open(path) as f:
                text = f.read()
            rel = os.path.relpath(path, ROOT)
            self.assertNotRegex(text, r"if\s*\(\s*(NOT\s+)?EXISTS\s+\$\{CMAKE_(CURRENT_)?SOURCE_DIR\}/[^ )]*CMakeLists\.txt", rel)
            self.assertNotIn("TAVIK_DOS_STRICT", text, rel)

    def test_a_ninja_build_configures_and_plans_every_target(self):
        self.assertTrue(NINJA, "no ninja (scripts/packages.sh installs ninja-build)")
        work = tempfile.mkdtemp(prefix="tavik-ninja-")
        self.addCleanup(shutil.rmtree, work)
        r = subprocess.run([CMAKE, "-G", "Ninja", "-S", ROOT, "-B", work, "-DCMAKE_MAKE_PROGRAM=" + NINJA],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        # Every command of the default build, from the whole graph: a second rule for one
        # output or a target named like a file it makes fails here.
        r = subprocess.run([NINJA, "-C", work, "-w", "dupbuild=err", "-w", "phonycycle=err", "-t", "commands", "all"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        for com in ("TAVIK.COM", "VIEWCHK.COM", "DOSCHECK.COM"):
            self.assertRegex(r.stdout, r"link\.sh .*/%s " % re.escape(com))

    def test_the_test_command_runs_the_host_tests_before_the_dosbox_ones(self):
        with open(os.path.join(ROOT, "scripts", "test.sh")) as f:
            runs = re.findall(r"^ctest .*?(-LE dosbox|-L dosbox)\s*$", f.read(), re.M)
        self.assertEqual(runs, ["-LE dosbox", "-L dosbox"])
        with open(os.path.join(ROOT, ".ci", "run")) as f:
            self.assertIn("bash scripts/test.sh", f.read())


if __name__ == "__main__":
    CMAKE = sys.argv[1]
    NINJA = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
