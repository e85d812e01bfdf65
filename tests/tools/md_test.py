#!/usr/bin/env python3
"""tavik-md: the bundled sample is what its Markdown gives, and a Markdown book becomes a clean help file."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def tool(name):
    return os.path.join(ARGS.bin_dir, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def frames(text):
    """{name: (title, [text lines])} in file order, from a help file's text."""
    out = {}
    name = None
    for line in text.split("\n")[:-1]:
        if line.startswith(".FRAME "):
            name = line[7:]
            out[name] = [None, []]
        elif name is not None and line.startswith(".TITLE ") and not out[name][1] and out[name][0] is None:
            out[name][0] = line[7:]
        elif name is not None:
            out[name][1].append(line)
    return out


def shown(line):
    return line.replace("~F", "").replace("~E", "")


class Sample(unittest.TestCase):
    def test_the_sample_is_built_from_its_markdown(self):
        regenerate = ("edit samples/TAVIK.md, not the help file, then run from the source folder:\n"
                      "  build/tavik-md samples/TAVIK.md && build/tavik-sq samples/TAVIK.HLP")
        samples = os.path.join(ARGS.source_dir, "samples")
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "TAVIK.HLP")
            r = run([tool("tavik-md"), os.path.join(samples, "TAVIK.md"), "-o", out])
            self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
            self.assertEqual(read(out), read(os.path.join(samples, "TAVIK.HLP")),
                             "samples/TAVIK.HLP differs from what samples/TAVIK.md gives: " + regenerate)
            plain = os.path.join(d, "UNSQ.HLP")
            subprocess.run([tool("tavik-sq"), "-u", "-o", plain, os.path.join(samples, "TAVIK.HQP")],
                           check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(read(plain), read(out),
                             "samples/TAVIK.HQP is not the squeezed samples/TAVIK.HLP: " + regenerate)


class Book(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.md = os.path.join(ARGS.source_dir, "tests", "tools", "fixtures", "BOOK.md")
        cls.out = os.path.join(cls.dir.name, "BOOK.HLP")
        cls.result = run([tool("tavik-md"), cls.md, "-o", cls.out])
        cls.text = read(cls.out).decode("ascii")
        cls.frames = frames(cls.text)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_book_gives_a_lint_clean_file(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout)
        lint = run([tool("tavik-lint"), self.out])
        self.assertEqual(lint.returncode, 0, lint.stdout)
        self.assertNotIn(b"warning", lint.stdout + self.result.stdout)

    def test_frames_contents_first_and_index(self):
        self.assertEqual(list(self.frames), ["Contents", "GUIDE", "GUIDE (2)", "GUIDE (3)", "SETUP", "Notes",
                                             "Index"])
        self.assertTrue(self.text.startswith(".REMARK MEMORY 40000\n.FRAME Contents\n.TITLE The book\n"))
        self.assertEqual(self.frames["GUIDE"][0], "GUIDE - a long section")
        contents = [shown(l) for l in self.frames["Contents"][1] if l.startswith("  ")]
        index = [shown(l) for l in self.frames["Index"][1]]
        self.assertEqual(contents, ["  GUIDE   a long section", "  SETUP   setting up", "  Notes", "  Index"])
        self.assertEqual(index, ["  GUIDE   a long section", "  Notes", "  SETUP   setting up"])

    def test_long_sections_go_on_in_numbered_frames(self):
        parts = ["GUIDE", "GUIDE (2)", "GUIDE (3)"]
        for k, name in enumerate(parts):
            lines = self.frames[name][1]
            self.assertLessEqual(len(lines), 22, name)
            if k > 0:
                self.assertEqual(lines[0], "Back to ~F%s~E" % parts[k - 1])
            if k + 1 < len(parts):
                self.assertEqual(lines[-1], "Continued in ~F%s~E" % parts[k + 1])
        body = "\n".join(l for n in parts for l in self.frames[n][1])
        self.assertEqual(len(re.findall(r"Paragraph \d+\.", body)), 10, "a paragraph lost at a frame break")

    def test_text_is_wrapped_to_the_screen_and_code_kept(self):
        lines = [l for f in self.frames.values() for l in f[1]]
        self.assertTrue(all(len(shown(l)) <= 79 for l in lines))
        for kept in ("  guide --long     a code line kept as written", "| --short | the short one      |",
                     "  COPY BOOK.HLP C:\\HELP"):
            self.assertIn(kept, lines)
        self.assertIn("See ~FSETUP~E and ~FNotes~E.", self.text)
        self.assertIn("Then read the ~FGUIDE~E or the ~Fnotes~E.", self.text)


class Findings(unittest.TestCase):
    def convert(self, markdown, *options):
        with tempfile.TemporaryDirectory() as d:
            md = os.path.join(d, "IN.md")
            with open(md, "w") as f:
                f.write(markdown)
            out = os.path.join(d, "OUT.HLP")
            r = run([tool("tavik-md"), md, "-o", out] + list(options))
            return r.returncode, r.stdout.decode().replace(md, "IN.md"), read(out) if os.path.exists(out) else b""

    def test_what_is_reported_with_its_line(self):
        cases = [
            ("## A\n\nSee [the other frame](#b).\n\n## B\n\nText.\n",
             "IN.md:3: warning: link text 'the other frame' differs from the frame name 'B'", b"See ~FB~E."),
            ("## A\n\nSee [nothing](#none).\n", "IN.md:3: warning: link 'nothing' to '#none' names no heading",
             b"See nothing."),
            ("## A\n\n```\n" + "x" * 90 + "\n```\n",
             "IN.md:4: warning: text line is 90 characters wide on the screen", b"x" * 90),
            ("## A\n\n```\n.FRAME not a frame\n```\n", None, b"\n .FRAME not a frame\n"),
            ("## Contents\n\nText.\n", "IN.md:1: warning: the heading 'Contents' names a frame that is made anyway",
             b""),
            ("## A - a title much too long to be shown in forty columns\n", "IN.md:1: warning: title is 55 characters from column 40",
             b""),
        ]
        for markdown, report, written in cases:
            with self.subTest(markdown=markdown[:40]):
                status, out, text = self.convert(markdown)
                if report is None:
                    self.assertEqual(status, 0, out)
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn(report, out)
                self.assertIn(written, text)

    def test_automatic_links_take_no_marks(self):
        status, out, text = self.convert("<!--\n.REMARK AUTO\n-->\n## A\n\nSee [B](#b).\n\n## B\n\nBack to [A](#a).\n")
        self.assertEqual(status, 0, out)
        self.assertTrue(text.startswith(b".REMARK AUTO\n"))
        self.assertNotIn(b"~F", text)
        self.assertIn(b"See B.", text)

    def test_link_marks_take_no_column_when_wrapping(self):
        # 30 links of one letter: 59 columns on the screen, 179 characters in the file.
        status, out, text = self.convert("## A\n\n" + " ".join(["[A](#a)"] * 30) + "\n")
        self.assertEqual(status, 0, out)
        self.assertIn(b"\n" + b" ".join([b"~FA~E"] * 30) + b"\n", text)
        # One more word that does not fit in the 79 columns goes to the next line.
        status, out, text = self.convert("## A\n\n" + " ".join(["[A](#a)"] * 39) + " xy\n")
        self.assertIn(b" ".join([b"~FA~E"] * 39) + b"\nxy\n", text)

    def test_automatic_links_and_long_frames(self):
        long = "".join("\nLine %d of the text.\n" % i for i in range(30))
        status, out, text = self.convert("<!--\n.REMARK AUTO\n-->\n## GUIDE\n" + long + "\n## B\n\nSee [GUIDE](#guide).\n")
        self.assertIn(b".FRAME GUIDE (3)\n", text)
        self.assertEqual(status, 1, out)
        self.assertIn("IN.md:4: warning: with AUTO on, the links between the parts of 'GUIDE' after the second one", out)

    def test_squeeze_writes_the_squeezed_form(self):
        markdown = "## A\n\nText of A.\n"
        _, _, plain = self.convert(markdown)
        with tempfile.TemporaryDirectory() as d:
            md = os.path.join(d, "IN.md")
            with open(md, "w") as f:
                f.write(markdown)
            r = run([tool("tavik-md"), "--squeeze", md])
            self.assertEqual(r.returncode, 0, r.stdout)
            squeezed = read(os.path.join(d, "IN.HQP"))
            self.assertEqual(squeezed[:2], b"\x76\xff")
            subprocess.run([tool("tavik-sq"), "-u", "-o", os.path.join(d, "U.HLP"), os.path.join(d, "IN.HQP")],
                           check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(read(os.path.join(d, "U.HLP")), plain)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True)
    p.add_argument("--source-dir", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
