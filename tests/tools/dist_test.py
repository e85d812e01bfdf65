#!/usr/bin/env python3
"""The DOS distribution: builds the dist target, unpacks the zip, checks its FreeDOS layout, builds its
sources and runs its BIN\\TAVIK.COM in DOSBox."""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARGS = None
# What a FreeDOS package holds, and where; the books of samples/books are added to HELP (books()).
LAYOUT = ["APPINFO/TAVIK.LSM", "BIN/TAVIK.COM", "DOC/TAVIK/README.TXT", "DOC/TAVIK/LICENSE.TXT",
          "HELP/TAVIK.HLP", "HELP/TAVIK.HQP", "SOURCE/TAVIK/SOURCES.ZIP"]
RESIDENT = b"Tavik is now resident with %s. Press Alt-/ to Pop up"


def books():
    """The help files the build makes of samples/books: NAME.HLP and its squeezed NAME.HQP, and the shelves."""
    names = []
    for md in sorted(glob.glob(os.path.join(ARGS.source_dir, "samples", "books", "*.md"))):
        name = os.path.splitext(os.path.basename(md))[0].upper()
        names += [name + ".HLP", name + ".HQP"]
    # The shelves ship as they stand (SHELF.HLP loads the books together).
    names += sorted(os.path.basename(p) for p in glob.glob(os.path.join(ARGS.source_dir, "samples", "books", "*.HLP")))
    return names


def layout():
    return sorted(LAYOUT + ["HELP/" + n for n in books()])


def dosbox_module():
    sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "dosbox"))
    import dosbox_run
    return dosbox_run


class Distribution(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # tavik-lint too: it carries TAVIK.COM's figures, and a rebuilt TAVIK.COM would leave
        # it behind for the tests that compare the two.
        subprocess.run(["cmake", "--build", ARGS.build_dir, "--target", "dist", "tavik-lint"], check=True,
                       stdout=subprocess.DEVNULL)
        cls.unpacked = tempfile.mkdtemp(prefix="tavik-dist-")
        with zipfile.ZipFile(ARGS.zip) as z:
            cls.names = sorted(z.namelist())
            z.extractall(cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked)

    def read(self, name):
        with open(os.path.join(self.unpacked, name), "rb") as f:
            return f.read()

    def test_layout_of_a_freedos_package(self):
        self.assertEqual(self.names, layout())
        for name in self.names:
            for part in name.split("/"):
                self.assertRegex(part, r"^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$", "%s: not a DOS name" % name)
        with open(os.path.join(ARGS.build_dir, "TAVIK.COM"), "rb") as f:
            self.assertEqual(self.read("BIN/TAVIK.COM"), f.read())
        for sample in ("TAVIK.HLP", "TAVIK.HQP"):
            with open(os.path.join(ARGS.source_dir, "samples", sample), "rb") as f:
                self.assertEqual(self.read("HELP/" + sample), f.read(), sample)
        for book in books():
            with open(os.path.join(ARGS.build_dir, "books", book), "rb") as f:
                self.assertEqual(self.read("HELP/" + book), f.read(), book)

    def test_texts_are_dos_texts(self):
        for name in ("DOC/TAVIK/README.TXT", "DOC/TAVIK/LICENSE.TXT", "APPINFO/TAVIK.LSM"):
            data = self.read(name)
            self.assertTrue(data.endswith(b"\r\n"), name)
            self.assertNotIn(b"\n", data.replace(b"\r\n", b""), name + ": a bare LF")
            self.assertNotIn(b"\r", data.replace(b"\r\n", b""), name + ": a bare CR")
            for number, line in enumerate(data.split(b"\r\n"), 1):
                self.assertLessEqual(len(line), 79, "%s:%d wider than the screen" % (name, number))
                self.assertTrue(all(32 <= c < 127 for c in line), "%s:%d not plain ASCII" % (name, number))

    def test_readme_lists_every_file_where_it_lies(self):
        text = self.read("DOC/TAVIK/README.TXT").decode("ascii")
        contents = text.split("\r\nCONTENTS OF THIS PACKAGE\r\n", 1)[1].split("\r\nINSTALL\r\n", 1)[0]
        listed = sorted(m.group(1).replace("\\", "/") for m in re.finditer(r"(?m)^  (\S+)", contents))
        self.assertEqual(listed, layout())
        install = text.split("\r\nINSTALL\r\n", 1)[1].split("\r\nCOMMAND LINE\r\n", 1)[0]
        self.assertIn("BIN\\TAVIK", install)
        self.assertIn("HELP\\TAVIK.HLP", install)

    def test_sources_build_the_same_program(self):
        with zipfile.ZipFile(os.path.join(self.unpacked, "SOURCE", "TAVIK", "SOURCES.ZIP")) as z:
            names = sorted(z.namelist())
            git = subprocess.run(["git", "-C", ARGS.source_dir, "ls-files"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL) if shutil.which("git") else None
            if git and git.returncode == 0:
                tracked = git.stdout.decode().split("\n")
                self.assertEqual(names, sorted(n for n in tracked
                                               if n and os.path.isfile(os.path.join(ARGS.source_dir, n))))
            work = tempfile.mkdtemp(prefix="tavik-sources-")
            try:
                z.extractall(os.path.join(work, "src"))
                build = os.path.join(work, "build")
                for command in (["cmake", "-S", os.path.join(work, "src"), "-B", build, "-DTAVIK_TESTS=OFF"],
                                ["cmake", "--build", build, "-j4"]):
                    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    self.assertEqual(r.returncode, 0, r.stdout.decode()[-3000:])
                with open(os.path.join(build, "TAVIK.COM"), "rb") as f:
                    self.assertEqual(f.read(), self.read("BIN/TAVIK.COM"), "TAVIK.COM built from SOURCES.ZIP differs")
                self.assertTrue(os.access(os.path.join(build, "tavik-lint"), os.X_OK))
            finally:
                shutil.rmtree(work)

    def test_readme_covers_what_a_user_needs(self):
        text = self.read("DOC/TAVIK/README.TXT").decode("ascii")
        for heading in ("INSTALL", "COMMAND LINE", "EXIT STATUSES", "KEYS IN THE POP-UP",
                        "HELP FILE FORMAT", "THE MEMORY DIRECTIVE"):
            self.assertIn("\r\n" + heading + "\r\n", text)
        self.assertIn(".REMARK MEMORY", text)
        self.assertNotIn("@", text, "an unexpanded placeholder")

    def test_lsm(self):
        lines = self.read("APPINFO/TAVIK.LSM").decode("ascii").split("\r\n")
        self.assertEqual(lines[0], "Begin3")
        self.assertEqual(lines[-2:], ["End", ""])
        fields = dict(l.split(":", 1) for l in lines[1:-2] if not l.startswith(" "))
        self.assertEqual(fields["Version"].strip(), ARGS.version)
        self.assertRegex(fields["Entered-date"].strip(), r"^\d{4}-\d{2}-\d{2}$")
        for key in ("Title", "Description", "Keywords", "Author", "Platforms"):
            self.assertTrue(fields[key].strip(), key)
        self.assertEqual(fields["Copying-policy"].strip(), "MIT License")

    def test_licence(self):
        licence = self.read("DOC/TAVIK/LICENSE.TXT").decode("ascii")
        self.assertTrue(licence.startswith("MIT License\r\n"), licence[:40])
        self.assertIn("The Tavik developers", licence)
        self.assertIn("MIT licence", self.read("DOC/TAVIK/README.TXT").decode("ascii"))

    def test_readme_starts_with_the_books(self):
        # What a user types first stands before the contents list: the DOS commands book.
        start = self.read("DOC/TAVIK/README.TXT").decode("ascii").split("\r\nCONTENTS OF THIS PACKAGE\r\n")[0]
        self.assertIn("TAVIK HELP\\DOS.HLP", start)
        for book in books():
            if book.endswith(".HLP"):
                self.assertIn(book, start)

    def test_com_from_the_zip_runs_on_the_samples_and_the_books(self):
        # The unpacked tree is drive C: with its folders, and the program runs from BIN; each
        # book goes resident in the default memory.
        dosbox_run = dosbox_module()
        for sample in ["TAVIK.HLP", "TAVIK.HQP"] + books():
            with self.subTest(sample=sample):
                lines = ["BIN\\TAVIK HELP\\%s > OUT.TXT" % sample] + dosbox_run.status_lines("ST.TXT")
                drive, produced = dosbox_run.run(self.unpacked, lines, timeout=60, subfolders=True)
                try:
                    self.assertIn("OUT.TXT", produced)
                    out = produced["OUT.TXT"]
                    self.assertTrue(out.startswith(b"Corvane subset Popup program V1.1\r\n"), out)
                    self.assertTrue(out.endswith(RESIDENT % ("HELP\\" + sample).encode()), out)
                    self.assertEqual(dosbox_run.read_status(os.path.join(drive, "ST.TXT")), 0)
                finally:
                    shutil.rmtree(drive)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--zip", required=True)
    p.add_argument("--version", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
