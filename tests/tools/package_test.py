#!/usr/bin/env python3
"""The host tools' Debian package and installation: built, unpacked into a fresh folder, run from there."""
import argparse
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)


def tree(root):
    """The files under root, as paths relative to it."""
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def books():
    """The help files the build makes of samples/books: NAME.HLP and its squeezed NAME.HQP, and the shelves."""
    names = []
    for md in sorted(glob.glob(os.path.join(ARGS.source_dir, "samples", "books", "*.md"))):
        name = os.path.splitext(os.path.basename(md))[0].upper()
        names += [name + ".HLP", name + ".HQP"]
    # The shelves ship as they stand (SHELF.HLP loads the books together).
    names += sorted(os.path.basename(p) for p in glob.glob(os.path.join(ARGS.source_dir, "samples", "books", "*.HLP")))
    return names


def expected_files():
    """What an installation holds, relative to its prefix: each tools/NAME.cpp gives a program
    and its manual page; every sample, every book and the two texts are there."""
    tools = sorted(os.path.splitext(os.path.basename(p))[0]
                   for p in glob.glob(os.path.join(ARGS.source_dir, "tools", "*.cpp")))
    files = {"share/doc/tavik/README.md", "share/doc/tavik/LICENSE", "share/doc/tavik/copyright"}
    for t in tools:
        files |= {"bin/" + t, "share/man/man1/%s.1.gz" % t}
    for pattern in ("*.HLP", "*.HQP", "*.md"):
        for sample in glob.glob(os.path.join(ARGS.source_dir, "samples", pattern)):
            files.add("share/tavik/" + os.path.basename(sample))
    files |= {"share/tavik/" + book for book in books()}
    return tools, files


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tavik-package-")
        out = os.path.join(cls.work, "out")
        r = run(["cpack", "-G", "DEB", "-B", out], cwd=ARGS.build_dir)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout.decode() + r.stderr.decode())
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %r" % debs)
        cls.deb = debs[0]
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.usr = os.path.join(cls.root, "usr")
        cls.tools, cls.files = expected_files()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def tool(self, name, *args, **kw):
        """Runs an unpacked tool in a folder of its own, with nothing of the build tree in reach."""
        return run([os.path.join(self.usr, "bin", name)] + list(args), cwd=self.scratch, **kw)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(dir=self.work)

    def test_control_fields(self):
        self.assertEqual(os.path.basename(self.deb), "tavik_%s_%s.deb" % (
            ARGS.version, run(["dpkg", "--print-architecture"]).stdout.decode().strip()))
        self.assertEqual(self.field("Package"), "tavik")
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Maintainer"), "The Tavik developers")
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6", "zlib1g", "libncursesw6", "libcmark"):
            self.assertIn(library, depends)
        self.assertIn("tavik-lint", self.field("Description"))

    def test_file_list(self):
        self.assertEqual(tree(self.root), {"usr/" + f for f in self.files})
        for t in self.tools:
            self.assertTrue(os.access(os.path.join(self.usr, "bin", t), os.X_OK), t)
        with open(os.path.join(self.usr, "share/doc/tavik/copyright")) as f:
            copyright = f.read()
        self.assertIn("MIT License", copyright)
        self.assertIn("The Tavik developers", copyright)
        for book in books():
            with open(os.path.join(ARGS.build_dir, "books", book), "rb") as f:
                self.assertEqual(self.read(self.sample(book)), f.read(), book)

    def test_nothing_reaches_back_into_the_tree(self):
        # A path of the build or source folder in an installed file is a program that reads
        # from a tree the user does not have, or debugging data left in.
        # The folders with a subfolder or a slash after them, so that a short folder name such
        # as /src does not match a path of the system's own (/usr/src).
        source, build = os.path.realpath(ARGS.source_dir), os.path.realpath(ARGS.build_dir)
        marks = [os.path.join(source, sub) + "/" for sub in ("tools", "platform", "source")] + [build + "/"]
        for name in self.files:
            with open(os.path.join(self.usr, name), "rb") as f:
                data = f.read()
            for mark in marks:
                self.assertFalse(mark.encode() in data, "%s names %s" % (name, mark))

    def test_manual_pages_are_the_tools_own_help(self):
        for t in self.tools:
            with self.subTest(tool=t):
                with gzip.open(os.path.join(self.usr, "share/man/man1/%s.1.gz" % t)) as f:
                    page = f.read().decode()
                self.assertIn('.TH %s "1"' % t.upper(), page)
                name = page.split(".SH NAME\n", 1)[1].split("\n", 1)[0]
                self.assertTrue(name.startswith(t + " \\- "), name)
                self.assertIn("--version", page.replace("\\-", "-"))
                self.assertIn("The Tavik developers", page)

    def test_help_and_version(self):
        for t in self.tools:
            with self.subTest(tool=t):
                r = self.tool(t, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(b"usage: " + t.encode()), r.stdout[:80])
                r = self.tool(t, "--version")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().splitlines()[0], "%s (Tavik) %s" % (t, ARGS.version))

    def sample(self, name):
        return os.path.join(self.usr, "share/tavik", name)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_each_tool_works_on_the_installed_sample(self):
        hlp, hqp = self.sample("TAVIK.HLP"), self.sample("TAVIK.HQP")
        r = self.tool("tavik-lint", hlp, hqp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b"note: the file needs", r.stdout)

        r = self.tool("tavik-index", hqp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"squeezed file", r.stdout)
        self.assertIn(b'"COPY"', r.stdout)

        # Squeezing gives the shipped squeezed sample, and unsqueezing gives the plain one back.
        r = self.tool("tavik-sq", "-o", "OUT.HQP", hlp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(os.path.join(self.scratch, "OUT.HQP")), self.read(hqp))
        r = self.tool("tavik-sq", "-u", "-o", "BACK.HLP", "OUT.HQP")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read(os.path.join(self.scratch, "BACK.HLP")), self.read(hlp))

        r = self.tool("tavik-md", self.sample("TAVIK.md"), "-o", "MD.HLP")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.read(os.path.join(self.scratch, "MD.HLP")), self.read(hlp))

        # The installed pop-up follows COPY's first link as the one in the build tree does.
        r = self.tool("tavik-view", "--keys", "tab,enter", hlp, "copy")
        self.assertEqual(r.returncode, 0, r.stderr)
        built = run([os.path.join(ARGS.build_dir, "tavik-view"), "--keys", "tab,enter", hlp, "copy"])
        self.assertEqual(r.stdout, built.stdout)
        rows = r.stdout.decode("cp437").split("\n")
        self.assertEqual(len(rows), 51, r.stdout[:200])
        self.assertNotIn("COPY", rows[0], "Enter did not follow the link")

        r = self.tool("tavik-shot", hlp, "COPY", "-o", "COPY.PNG", "--cells", "COPY.BIN")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.read(os.path.join(self.scratch, "COPY.PNG")).startswith(b"\x89PNG\r\n\x1a\n"))
        cells = self.read(os.path.join(self.scratch, "COPY.BIN"))
        self.assertEqual(len(cells), 4000)
        self.assertIn(b"COPY - copy files", cells[0::2][:80], "the frame's title is not in the header")


class Install(unittest.TestCase):
    def test_install_puts_everything_under_the_prefix(self):
        prefix = tempfile.mkdtemp(prefix="tavik-install-")
        try:
            r = run(["cmake", "--install", ARGS.build_dir, "--prefix", prefix])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertEqual(tree(prefix), expected_files()[1])
            for name in ("README.md", "LICENSE"):
                with open(os.path.join(ARGS.source_dir, name), "rb") as a, \
                        open(os.path.join(prefix, "share/doc/tavik", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
        finally:
            shutil.rmtree(prefix)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--version", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
