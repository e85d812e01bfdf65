#!/usr/bin/env python3
"""The help books (samples/books/*.md) as the build makes them: lint-clean, every link and alias
naming a frame, and the frames a reference of DOS commands, DOS functions and the BIOS needs."""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None
# Topic frames each book must have (the frames of its own headings, not Contents or Index), and
# frames over all books as tavik-index counts them.
TOPIC_FRAMES = {"DOS": 200, "DOSAPI": 200, "BIOS": 100}
ALL_FRAMES = 500
# All the books are loaded together as one shelf, and a file holds at most 1024 frames.
SHELF_FRAMES = 1024
MEMORY_NOTE = re.compile(r"[^:]+:\d+: note: the file needs \d+ bytes of resident memory; "
                         r"(the default|its MEMORY directive) keeps \d+")


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def tool(name):
    return os.path.join(ARGS.bin_dir, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def books():
    """{NAME: (Markdown path, built .HLP, built .HQP)} of every book."""
    out = {}
    for md in sorted(glob.glob(os.path.join(ARGS.source_dir, "samples", "books", "*.md"))):
        name = os.path.splitext(os.path.basename(md))[0].upper()
        out[name] = (md, os.path.join(ARGS.books_dir, name + ".HLP"), os.path.join(ARGS.books_dir, name + ".HQP"))
    return out


def index_names(path):
    """The frame names tavik-index lists, in file order."""
    r = run([tool("tavik-index"), path])
    if r.returncode != 0:
        raise AssertionError("tavik-index %s: %s" % (path, r.stderr.decode()))
    out = r.stdout.decode("cp437")
    names = [m.group(1) for m in re.finditer(r'(?m)^ +\d+ +[^"]*"(.*)"$', out)]
    count = re.search(r"(\d+) frames?\n", out)
    if not count or int(count.group(1)) != len(names):
        raise AssertionError("tavik-index %s: %d names read, the heading says %s"
                             % (path, len(names), count.group(1) if count else "nothing"))
    return names


class Books(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.books = books()
        if not cls.books:
            raise AssertionError("no book in samples/books")

    def test_the_build_made_each_book_from_its_markdown(self):
        with tempfile.TemporaryDirectory() as d:
            for name, (md, plain, squeezed) in self.books.items():
                with self.subTest(book=name):
                    self.assertTrue(os.path.isfile(plain) and os.path.isfile(squeezed),
                                    "%s: not built (cmake --build build)" % name)
                    fresh = os.path.join(d, name + ".HLP")
                    run([tool("tavik-md"), md, "-o", fresh])
                    self.assertEqual(read(plain), read(fresh), "%s.HLP is not what %s gives now" % (name, md))
                    back = os.path.join(d, name + ".UNSQ")
                    r = run([tool("tavik-sq"), "-u", "-o", back, squeezed])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(read(back), read(plain), "%s.HQP is not the squeezed %s.HLP" % (name, name))

    def test_lint_reports_nothing_but_the_memory_note(self):
        for name, (_, plain, squeezed) in self.books.items():
            for path in (plain, squeezed):
                with self.subTest(file=os.path.basename(path)):
                    r = run([tool("tavik-lint"), path])
                    lines = r.stdout.decode().splitlines()
                    self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
                    self.assertEqual(len(lines), 1, "\n".join(lines[:40]))
                    self.assertRegex(lines[0], MEMORY_NOTE)

    def test_every_link_and_alias_names_a_frame(self):
        # tavik-lint checks the links too; this reads the help file directly, and checks the
        # ALIAS lines as the pop-up will take them: WORD opens the frame named NAME exactly.
        for name, (_, plain, _) in self.books.items():
            with self.subTest(book=name):
                text = read(plain).decode("ascii").replace("\r\n", "\n")  # tavik-md ends lines in CR LF
                names = [l[7:] for l in text.split("\n") if l.startswith(".FRAME ")]
                folded = {n.upper() for n in names}
                self.assertEqual(len(folded), len(names), "two frames of one name")
                links = re.findall(r"~F(.*?)~E", text)
                self.assertTrue(links, "no links at all")
                missing = sorted({l for l in links if l.upper() not in folded})
                self.assertEqual(missing, [], "links that name no frame")
                aliases = [l.split(" ", 3)[2:] for l in text.split("\n") if l.startswith(".REMARK ALIAS ")]
                words = [a[0].upper() for a in aliases]
                self.assertEqual(sorted(w for w in set(words) if words.count(w) > 1), [], "aliases given twice")
                self.assertEqual(sorted(w for w in words if w in folded), [], "aliases that are frame names")
                self.assertEqual([a for a in aliases if len(a) != 2 or a[1] not in names], [],
                                 "aliases that name no frame")

    def test_frames_enough_for_a_reference_and_few_enough_for_one_shelf(self):
        counts = {}
        for name, (_, plain, squeezed) in self.books.items():
            names = index_names(plain)
            self.assertEqual(index_names(squeezed), names, name)
            topics = [n for n in names if n not in ("Contents", "Index") and not re.search(r" \(\d+\)$", n)]
            counts[name] = (len(names), len(topics))
        figures = ", ".join("%s %d frames (%d topics)" % (n, c[0], c[1]) for n, c in counts.items())
        for name, least in TOPIC_FRAMES.items():
            self.assertIn(name, counts, "the book %s.md is missing" % name)
            self.assertGreaterEqual(counts[name][1], least, figures)
        total = sum(c[0] for c in counts.values())
        self.assertGreaterEqual(total, ALL_FRAMES, figures)
        self.assertLessEqual(total, SHELF_FRAMES, figures)

    def test_the_shelf_loads_the_books_in_order_and_is_clean(self):
        # SHELF.HLP as it ships beside the books: its frame, then each book's, in the order of
        # its INCLUDE lines; lint finds no error or warning over the three, only the memory note
        # and the words two books give (the first book's line counts, noted).
        shelf = os.path.join(ARGS.books_dir, "SHELF.HLP")
        r = run([tool("tavik-lint"), shelf])
        lines = r.stdout.decode().splitlines()
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        self.assertRegex(lines[0], MEMORY_NOTE)
        for line in lines[1:]:
            self.assertRegex(line, r"^[^:]+:\d+: note: alias '[^']*' (again|is the name of frame)", line)
        names = index_names(shelf)
        books = [index_names(self.books[name][1]) for name in ("DOS", "DOSAPI", "BIOS")]
        self.assertEqual(names[1:], books[0] + books[1] + books[2])
        self.assertLessEqual(len(names), SHELF_FRAMES)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True)
    p.add_argument("--source-dir", required=True)
    p.add_argument("--books-dir", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
