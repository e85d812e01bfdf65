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


def lf(help_bytes):
    """The help file's text with LF line ends, once every line is seen to end in CR LF."""
    lines = help_bytes.split(b"\n")
    assert lines[-1] == b"", "the help file does not end with a line end"
    assert all(l.endswith(b"\r") for l in lines[:-1]), "a line without CR LF: %r" % [
        l for l in lines[:-1] if not l.endswith(b"\r")][:1]
    return help_bytes.replace(b"\r\n", b"\n")


def frames(text):
    """{name: (title, [text lines])} in file order, from a help file's text (LF line ends)."""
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
        cls.text = lf(read(cls.out)).decode("ascii")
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
        self.assertEqual(list(self.frames), ["Contents", "GUIDE", "SETUP", "Notes", "Index"])
        self.assertTrue(self.text.startswith(".REMARK MEMORY 44000\n.FRAME Contents\n.TITLE The book\n"))
        self.assertEqual(self.frames["GUIDE"][0], "GUIDE - a long section")
        contents = [shown(l) for l in self.frames["Contents"][1] if l.startswith("  ")]
        index = [shown(l) for l in self.frames["Index"][1]]
        self.assertEqual(contents, ["  GUIDE   a long section", "  SETUP   setting up", "  Notes", "  Index"])
        self.assertEqual(index, ["  GUIDE   a long section", "  Notes", "  SETUP   setting up"])

    def test_a_long_section_stays_one_frame(self):
        lines = self.frames["GUIDE"][1]
        self.assertGreater(len(lines), 44, "the section fills three pages")
        self.assertEqual(len(re.findall(r"Paragraph \d+\.", "\n".join(lines))), 10)
        self.assertNotIn("Continued in", self.text)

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
        status, out, _, text, _ = convert_bytes(markdown.encode(), *options)
        return status, out, text

    def test_what_is_reported_with_its_line(self):
        cases = [
            ("## A\n\nSee [the other frame](#b).\n\n## B\n\nText.\n",
             "IN.md:3: warning: link text 'the other frame' differs from the frame name 'B'", b"See ~FB~E."),
            ("## A\n\nSee [nothing](#none).\n", "IN.md:3: warning: link 'nothing' to '#none' names no heading",
             b"See nothing."),
            ("## A\n\n```\n" + "x" * 90 + "\n```\n",
             "IN.md:4: warning: text line is 90 characters wide on the screen", b"x" * 90),
            ("## A\n\n```\n.FRAME not a frame\n```\n", None, b"\n .FRAME not a frame\n"),
            ("## A\n\nA snowman \u2603, a face \U0001F600\nand \u2603 again.\n",
             "IN.md:3: warning: characters the DOS screen (code page 437) does not have, shown as '?':"
             " U+2603 '\u2603', U+1F600 '\U0001F600'", b"A snowman ?, a face ? and ? again.\n"),
            ("## A\n\nA bell \x07 rings.\n",
             "IN.md:3: warning: a character the DOS screen (code page 437) does not have, shown as '?':"
             " U+0007 (a control character)", b"A bell ? rings.\n"),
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

    def test_titles_are_cut_to_the_header_at_a_word_end(self):
        cases = [
            ("COPY - copies one or more files to another place", "COPY - copies one or more files to"),
            ("COPY - x" + "y" * 40, "COPY"),
            ("A name of more than thirty-nine columns and no dash", "A name of more than thirty-nine columns"),
            ("N" * 50 + " - words", "N" * 39),
            ("SHORT - it fits in the thirty-nine cols", "SHORT - it fits in the thirty-nine cols"),
        ]
        for heading, title in cases:
            with self.subTest(heading=heading):
                status, out, text = self.convert("## %s\n\nText.\n" % heading)
                self.assertEqual(status, 0, out)
                self.assertEqual(frames(text.decode())[heading.split(" - ")[0]][0], title)

    def test_automatic_links_take_no_marks(self):
        status, out, text = self.convert("<!--\n.REMARK AUTO\n-->\n## A\n\nSee [B](#b).\n\n## B\n\nBack to [A](#a).\n")
        self.assertEqual(status, 0, out)
        self.assertTrue(text.startswith(b".REMARK AUTO\n"))
        self.assertNotIn(b"~F", text)
        self.assertIn(b"See B.", text)

    def test_a_shelf_passes_its_include_lines_and_links_to_its_books(self):
        # The leading comment's INCLUDE lines are written as they stand; a link to no heading
        # names a frame or a book of the shelf, checked over the books as TAVIK.COM loads them.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "BOOK.HLP"), "wb") as f:
                f.write(b".FRAME Contents\r\nThe book.\r\n.FRAME XMS\r\nx\r\n")
            md = os.path.join(d, "SHELF.md")
            for links, status, said in (("[The book]() and [XMS](XMS)", 0, ""),
                                        ("[Nothing](nothing)", 1, "link 'Nothing' names no frame")):
                with open(md, "w") as f:
                    f.write("<!--\n.REMARK INCLUDE BOOK.HLP The book\n-->\n## Books\n\nSee %s.\n" % links)
                out = os.path.join(d, "SHELF.HLP")
                r = run([tool("tavik-md"), md, "-o", out])
                self.assertEqual(r.returncode, status, r.stdout)
                self.assertIn(said, r.stdout.decode())
                text = lf(read(out))
                self.assertTrue(text.startswith(b".REMARK INCLUDE BOOK.HLP The book\n.FRAME Contents\n"), text)
                if status == 0:
                    self.assertIn(b"See ~FThe book~E and ~FXMS~E.", text)
                    self.assertNotIn(b"names no", r.stdout)

    def test_link_marks_take_no_column_when_wrapping(self):
        # 30 links of one letter: 59 columns on the screen, 179 characters in the file.
        status, out, text = self.convert("## A\n\n" + " ".join(["[A](#a)"] * 30) + "\n")
        self.assertEqual(status, 0, out)
        self.assertIn(b"\n" + b" ".join([b"~FA~E"] * 30) + b"\n", text)
        # One more word that does not fit in the 79 columns goes to the next line.
        status, out, text = self.convert("## A\n\n" + " ".join(["[A](#a)"] * 39) + " xy\n")
        self.assertIn(b" ".join([b"~FA~E"] * 39) + b"\nxy\n", text)

    def test_a_link_joins_the_punctuation_it_touches(self):
        status, out, text = self.convert("## A\n\nMemory ([B](#b)), or [B](#b)'s.\n\n## B\n\nText.\n")
        self.assertEqual(status, 0, out)
        self.assertIn(b"Memory (~FB~E), or ~FB~E's.", text)

    def test_automatic_links_and_long_frames(self):
        long = "".join("\nLine %d of the text.\n" % i for i in range(30))
        status, out, text = self.convert("<!--\n.REMARK AUTO\n-->\n## GUIDE\n" + long + "\n## B\n\nSee [GUIDE](#guide).\n")
        self.assertEqual(status, 0, out)
        self.assertEqual(list(frames(text.decode())), ["Contents", "GUIDE", "B", "Index"])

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
            self.assertEqual(lf(read(os.path.join(d, "U.HLP"))), plain)


def convert_bytes(markdown, *options):
    """Status, standard output and error, and the help file written, for Markdown given as bytes."""
    with tempfile.TemporaryDirectory() as d:
        md = os.path.join(d, "IN.md")
        with open(md, "wb") as f:
            f.write(markdown)
        out = os.path.join(d, "OUT.HLP")
        r = run([tool("tavik-md"), md, "-o", out] + list(options))
        lint = run([tool("tavik-lint"), out]) if os.path.exists(out) else None
        return (r.returncode, r.stdout.decode("utf-8", "replace").replace(md, "IN.md"),
                r.stderr.decode("utf-8", "replace").replace(md, "IN.md"),
                lf(read(out)) if os.path.exists(out) else b"", lint)


class Fixtures(unittest.TestCase):
    """The small books of tests/tools/fixtures: each gives a lint-clean help file."""

    def convert(self, name):
        with open(os.path.join(ARGS.source_dir, "tests", "tools", "fixtures", name), "rb") as f:
            status, out, err, text, lint = convert_bytes(f.read())
        self.assertEqual(status, 0, out + err)
        self.assertEqual(lint.returncode, 0, lint.stdout)
        self.assertNotIn("warning", out)
        return frames(text.decode("latin-1"))

    def test_a_section_of_60_lines_is_one_frame_the_pop_up_pages(self):
        f = self.convert("SECTION.md")
        self.assertEqual(list(f), ["Contents", "STEPS", "Index"])
        steps = [l for l in f["STEPS"][1] if l.startswith("  step")]
        self.assertEqual(len(steps), 60)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "S.HLP")
            subprocess.run([tool("tavik-md"), os.path.join(ARGS.source_dir, "tests", "tools", "fixtures",
                                                           "SECTION.md"), "-o", out], check=True, stdout=subprocess.DEVNULL)
            screen = run([tool("tavik-view"), "--keys", "space,space", out, "STEPS"]).stdout.decode()
        rows = screen.split("\n")
        self.assertTrue(rows[0].rstrip().endswith("(3/3)"), rows[0])
        self.assertIn("step 60", screen)

    def test_a_heading_of_70_columns_gets_a_title_of_39(self):
        f = self.convert("HEADING.md")
        self.assertEqual(f["XCOPY"][0], "XCOPY - copies files and whole")
        long_name = "ATTRIB a name far longer than the thirty-nine columns a title has"
        self.assertEqual(f[long_name][0], "ATTRIB a name far longer than the")
        self.assertTrue(all(len(shown(l)) <= 79 for v in f.values() for l in v[1]))

    def test_contents_and_index_headings_take_the_place_of_the_made_ones(self):
        f = self.convert("CONTENTS.md")
        self.assertEqual(list(f), ["Contents", "DIR", "Index"])
        self.assertEqual(f["Contents"][1], ["Text before the first heading opens the Contents frame.", "",
                                            "The book's own list: ~FDIR~E and the ~FIndex~E."])
        self.assertEqual(f["Index"], ["index - its own index", ["~FDIR~E: list a directory."]])

    def test_typographic_characters_become_their_dos_forms(self):
        f = self.convert("TYPO.md")
        self.assertEqual(f["TYPE"][0], "TYPE - show a file's text")
        self.assertEqual(" ".join(f["TYPE"][1]), "\"TYPE\" shows a file -- any text file - on the screen... as it is."
                         " A no-break space stands here: 10 KB. A bullet \xf9 and a prime ' too.")


class HostileInput(unittest.TestCase):
    """Markdown that once crashed tavik-md or gave a help file other than the author's."""

    def test_each_gives_a_clean_help_file_of_the_frames_written(self):
        wide = b"x" * 255
        cases = [
            # (what, Markdown, what tavik-md reports or None, frames besides Contents and Index, text written)
            ("a .REMARK line shorter than its keyword's column", b"<!--\n.REMARK\n.REMARK AUT\n-->\n## A\n\nx\n",
             None, ["A"], b".REMARK\n.REMARK AUT\n.FRAME Contents\n"),
            ("CR line ends only", b"## A\r\rtext\r\r| a | b |\r|---|---|\r\r```\r code\r```\r\r## B\r\rend\r", None,
             ["A", "B"], b"text\n\n| a | b |\n|---|---|\n\n code\n"),
            ("UTF-8 cut short in a table", b"## A\n\n| \xe2x | \xc3 b | \xf0\x9f |\n|---|---|---|\n",
             "IN.md:3: warning: characters the DOS screen (code page 437) does not have, shown as '?': the byte E2h,"
             " which is no UTF-8, the byte C3h, which is no UTF-8, the bytes F0h 9Fh, which are no UTF-8", ["A"],
             b"| ?x | ? b | ? |\n"),
            ("a NUL in a table", b"## A\n\n| a\0b |\n|---|\n", "IN.md:3: warning: a character the DOS screen", ["A"],
             b"| a?b |\n"),
            ("bad UTF-8 in a directive", b"<!--\n.REMARK \xe2AUTO\n-->\n## A\n\nx\n", "IN.md:2: warning", ["A"],
             b".REMARK ?AUTO\n"),
            ("a 0x1A inside the text", b"## A\n\none\x1a two\n\n## B\n\nthree\n",
             "IN.md:3: warning: a 0x1A byte (the DOS end-of-file mark) is left out", ["A", "B"], b"one two\n"),
            ("a 0x1A that ends the file, as DOS editors write it", b"## A\n\none\r\n\x1a", None, ["A"], b"one\n"),
            ("a code line with '.' at column 256", b"## A\n\n```\n" + wide + b".FRAME X\n```\n",
             "IN.md:4: warning: a line of 263 characters is broken into lines of 79", ["A"], b"xxx.FRAME X\n"),
            ("a table line with '.' at column 256", b"## A\n\n| " + wide[2:] + b".FRAME X |\n|---|\n",
             "IN.md:3: warning: a line of 265 characters is broken into lines of 79", ["A"], b"xxx.FRAME X |\n|---|\n"),
            ("a word of 300 dots", b"## A\n\n" + b"." * 300 + b"\n",
             "IN.md:3: warning: a line of 301 characters is broken into lines of 79", ["A"],
             b"\n " + b"." * 78 + b"\n " + b"." * 78 + b"\n"),
        ]
        for what, markdown, report, names, written in cases:
            with self.subTest(what):
                status, out, err, text, lint = convert_bytes(markdown)
                self.assertEqual(status, 0 if report is None else 1, out + err)
                if report is not None:
                    self.assertIn(report, out)
                self.assertEqual(list(frames(text.decode("latin-1"))), ["Contents"] + names + ["Index"])
                self.assertIn(written, text)
                self.assertTrue(all(len(l) <= 254 for l in text.split(b"\n")), "a line TAVIK.COM reads in pieces")
                self.assertEqual(lint.returncode, 0, lint.stdout)

    def test_nesting_deeper_than_the_walk_follows_is_refused(self):
        deep = 50000
        for what, markdown in [("quotes", b">" * deep + b" x\n"), ("lists", b"- " * deep + b"x\n"),
                               ("emphasis", b"*" * deep + b"x" + b"*" * deep + b"\n"),
                               ("links in pictures", b"![" * deep + b"x" + b"](p)" * deep + b"\n")]:
            with self.subTest(what):
                with tempfile.TemporaryDirectory() as d:
                    md, out = os.path.join(d, "IN.md"), os.path.join(d, "OUT.HLP")
                    with open(md, "wb") as f:
                        f.write(b"## A\n\n" + markdown)
                    with open(out, "wb") as f:
                        f.write(b"the old help file\n")
                    r = run([tool("tavik-md"), md, "-o", out])
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.decode().replace(md, "IN.md"),
                                     "tavik-md: IN.md:3: quotes, lists, links or emphasis nested more than 100 deep:"
                                     " nothing is written\n")
                    self.assertEqual(read(out), b"the old help file\n")
        # Nesting a screen can show is converted.
        status, out, err, text, lint = convert_bytes(b"## A\n\n" + b"> " * 30 + b"x\n")
        self.assertEqual(status, 0, out + err)
        self.assertIn(b"  " * 30 + b"x\n", text)

    def test_a_heading_too_long_for_a_frame_name_is_said_once(self):
        heading = b"N" * 300
        status, out, err, text, lint = convert_bytes(b"## " + heading + b"\n\nSee [it](#" + heading.lower() + b").\n")
        self.assertEqual(out.count("name too long"), 1, out)
        self.assertIn("IN.md:1: warning: name too long: the heading gives a frame name of 300 characters", out)
        self.assertNotIn("error", out)
        self.assertIn(b".FRAME " + b"N" * 247 + b"\n", text)
        self.assertIn(b"See\n~F" + b"N" * 247 + b"~E.\n", text, "the link to the heading leads to its frame")

    def test_standard_input_needs_an_output_name(self):
        r = subprocess.run([tool("tavik-md"), "-"], input=b"## A\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr, b"tavik-md: reading standard input, the help file needs a name: give -o\n")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True)
    p.add_argument("--source-dir", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
