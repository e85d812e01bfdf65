#!/usr/bin/env python3
"""tavik-lint's resident memory figure against TAVIK.COM's own start-up check in DOSBox.

Files just too big for the default memory, plain, squeezed and with AUTO, are tuned so that the bytes
lint says they need lie one above and exactly on a multiple of 16: a lint figure off by a
single byte either way then names another '.REMARK MEMORY' size than TAVIK.COM does. With
the size lint names put into the file, TAVIK.COM goes resident."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
NEEDS = re.compile(rb"needs (\d+) bytes of resident memory but the default keeps only 49152: "
                   rb"put '\.REMARK MEMORY (\d+)' into the file")
REFUSED = re.compile(rb"Not enough resident memory for this file: add the line\r\n\.REMARK MEMORY (\d+) to it "
                     rb"\(49152 bytes are kept now\)\.")
FRAMES = 600
RESIDENT = b"Tavik is now resident with %s. Press Alt-/ to Pop up"


def help_text(name, extra_name_bytes, memory=None):
    """An index frame linking to 600 frames with long names, the last name padded: about
    4 KB over the default memory, and clear of the heap's ceiling (the start-up-only code,
    D000h or higher) with every block the start-up takes; a file named A* has AUTO on, which takes the
    automatic-link index too. Aliases of every 50th frame come first (the pass keeps them until
    their frames come), and one of no frame, which is left out. With memory, a MEMORY
    directive at the end."""
    lines = [".REMARK AUTO"] if os.path.basename(name).startswith("A") else []
    names = ["n" * 26 + str(i) + ("p" * extra_name_bytes if i == FRAMES - 1 else "") for i in range(FRAMES)]
    lines += [".REMARK ALIAS a%d %s" % (i, names[i].upper()) for i in range(0, FRAMES, 50)]
    lines += [".REMARK ALIAS gone No such frame", ".FRAME Index"]
    for name in names:
        lines += ["~F%s~E" % name, ".FRAME " + name, "x"]
    if memory is not None:
        lines.append(".REMARK MEMORY %d" % memory)
    return ("\n".join(lines) + "\n").encode("ascii")


def write_help(path, text):
    """Writes text to path, squeezed when the name ends in .HQP."""
    if not path.endswith(".HQP"):
        with open(path, "wb") as f:
            f.write(text)
        return
    plain = path[:-4] + ".TXT"
    with open(plain, "wb") as f:
        f.write(text)
    subprocess.run([ARGS.sq, "-o", path, plain], check=True, stdout=subprocess.DEVNULL)
    os.remove(plain)


def lint(path):
    """(bytes needed, MEMORY size named) from tavik-lint's memory finding."""
    out = subprocess.run([ARGS.lint, path], stdout=subprocess.PIPE, check=False).stdout
    found = NEEDS.search(out)
    if not found:
        raise AssertionError("no memory error from tavik-lint for %s:\n%s" % (path, out.decode()))
    return int(found.group(1)), int(found.group(2))


class LintMemoryAgainstTavikCom(unittest.TestCase):
    def test_lint_names_the_size_tavik_com_asks_for(self):
        sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "dosbox"))
        import dosbox_run

        work = tempfile.mkdtemp(prefix="tavik-lintmem-")
        try:
            shutil.copy(ARGS.com, os.path.join(work, "TAVIK.COM"))
            sizes = {}  # file name: the MEMORY size lint names
            pads = {}
            for name, remainder in (("P1.HLP", 1), ("P0.HLP", 0), ("Q1.HQP", 1), ("Q0.HQP", 0),
                                    ("A1.HLP", 1), ("A0.HLP", 0)):
                path = os.path.join(work, name)
                write_help(path, help_text(name, 0))
                # Each extra name byte is one more heap byte.
                pads[name] = (remainder - lint(path)[0]) % 16
                write_help(path, help_text(name, pads[name]))
                needed, sizes[name] = lint(path)
                self.assertEqual(needed % 16, remainder, name)
                write_help(os.path.join(work, "F" + name), help_text(name, pads[name], sizes[name]))

            # Each refused at the default, then each with lint's size, removed again after.
            names = sorted(sizes)
            batch = ["TAVIK %s > R%d.TXT" % (n, i) for i, n in enumerate(names)]
            for i, n in enumerate(names):
                batch += ["TAVIK F%s > K%d.TXT" % (n, i), "TAVIK -u > U%d.TXT" % i]
            drive, produced = dosbox_run.run(work, batch, timeout=120)
            shutil.rmtree(drive)
            for i, n in enumerate(names):
                with self.subTest(file=n):
                    out = produced.get("R%d.TXT" % i, b"")
                    refused = REFUSED.search(out)
                    self.assertIsNotNone(refused, out)
                    self.assertEqual(int(refused.group(1)), sizes[n])
                    self.assertNotIn(b"Tavik is now resident", out)
                    out = produced.get("K%d.TXT" % i, b"")
                    self.assertTrue(out.endswith(RESIDENT % ("F" + n).encode()), out)
                    self.assertIn(b"Removing from memory", produced.get("U%d.TXT" % i, b""))
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    p.add_argument("--lint", required=True)
    p.add_argument("--sq", required=True)
    p.add_argument("--com", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
