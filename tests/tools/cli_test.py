#!/usr/bin/env python3
"""The author tools' command line: --help, --version, and the files they refuse or read once."""
import argparse
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = None
TOOLS = ("tavik-lint", "tavik-sq", "tavik-index", "tavik-shot", "tavik-view")


def tool(name):
    return os.path.join(ARGS.bin_dir, name)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, **kw)


class StandardOptions(unittest.TestCase):
    def test_help_goes_to_standard_output_with_status_0(self):
        for name in TOOLS:
            with self.subTest(tool=name):
                r = run([tool(name), "--help"])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(b"usage: " + name.encode()), r.stdout[:80])
                self.assertEqual(r.stderr, b"")

    def test_version_names_the_package_and_the_licence(self):
        for name in TOOLS:
            with self.subTest(tool=name):
                r = run([tool(name), "--version"])
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()
                self.assertEqual(lines[0], "%s (Tavik) %s" % (name, ARGS.version))
                self.assertIn("The Tavik developers", r.stdout.decode())
                self.assertIn("MIT License", r.stdout.decode())

    def test_a_wrong_command_line_shows_the_usage_on_standard_error_with_status_2(self):
        for name in TOOLS:
            with self.subTest(tool=name):
                r = run([tool(name), "--no-such-option"])
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertTrue(r.stderr.startswith(b"usage: "), r.stderr[:80])


def sample(name="TAVIK.HLP"):
    return os.path.join(ARGS.source_dir, "samples", name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Inputs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavik-cli-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name, data=None, size=None):
        p = os.path.join(self.dir, name)
        if data is not None:
            with open(p, "wb") as f:
                f.write(data)
                if size is not None:
                    f.truncate(size)  # sparse: nothing of it is on the disk
        return p

    def test_a_pipe_reads_as_the_file_does(self):
        # The frame table and the findings from a pipe equal those from the file, first frame included.
        for name in ("TAVIK.HLP", "TAVIK.HQP"):
            for args in (["tavik-index"], ["tavik-lint"]):
                with self.subTest(sample=name, tool=args[0]):
                    by_name = run([tool(args[0]), sample(name)])
                    for given in ("-", "/dev/stdin"):
                        piped = run(["sh", "-c", 'cat "$1" | "$2" "$3"', "sh", sample(name), tool(args[0]), given])
                        self.assertEqual(piped.returncode, by_name.returncode, piped.stderr)
                        self.assertEqual(piped.stdout.replace(given.encode() + b":", sample(name).encode() + b":"),
                                         by_name.stdout)

    def test_what_no_tool_reads(self):
        cases = {
            "a directory": (self.dir, "it is a directory"),
            "a device": ("/dev/zero", "it is a character device, not a regular file"),
            "a plain file of 2 GiB": (self.path("BIG.HLP", b".FRAME A\n", 1 << 31),
                                      "a help file must be smaller than 2 GiB"),
            "a squeezed file of 1 MiB": (self.path("BIG.HQP", b"\x76\xff", 1 << 20),
                                         "a squeezed file must be smaller than 1 MiB"),
            "a missing file": (os.path.join(self.dir, "NONE.HLP"), "No such file or directory"),
        }
        commands = {
            "tavik-lint": lambda f: [f],
            "tavik-index": lambda f: [f],
            "tavik-view": lambda f: ["--keys", "esc", f],
            "tavik-shot": lambda f: [f, "1", "--cells", os.path.join(self.dir, "OUT.BIN")],
            "tavik-sq": lambda f: ["-o", os.path.join(self.dir, "OUT.HQP"), f],
        }
        for what, (name, why) in cases.items():
            for t, args in commands.items():
                with self.subTest(what=what, tool=t):
                    r = run([tool(t)] + args(name))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(("%s: cannot read %s: %s" % (t, name, why)).encode(), r.stderr)
                    self.assertNotIn("OUT.HQP", os.listdir(self.dir))

    def test_a_stream_without_end_is_read_only_up_to_the_limit(self):
        # Squeezed data that never ends: the tool stops after 1 MiB instead of reading on.
        p = subprocess.Popen([tool("tavik-lint"), "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            p.stdin.write(b"\x76\xff")
            while True:
                p.stdin.write(b"\0" * 65536)
        except BrokenPipeError:
            pass
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"a squeezed file must be smaller than 1 MiB", err)


    def test_a_plain_stream_is_read_only_up_to_its_cap(self):
        # A plain help file may be 2 GiB as a file, but a pipe may bring 64 MiB: one that goes on
        # is stopped there, not at 2 GiB.
        p = subprocess.Popen([tool("tavik-lint"), "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        sent = 0
        try:
            while sent < (80 << 20):
                p.stdin.write(b"x" * 65535 + b"\n")
                sent += 65536
        except BrokenPipeError:
            pass
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertLess(sent, 80 << 20, "read on past the cap")
        self.assertIn(b"tavik-lint: cannot read -: a pipe or standard input may bring at most 64 MiB", err)

    def test_a_path_longer_than_dos_takes_opens(self):
        deep = os.path.join(self.dir, *(["d" * 40] * 4))
        os.makedirs(deep)
        shutil.copy(sample(), os.path.join(deep, "TAVIK.HLP"))
        given = os.path.join(deep, "TAVIK.HLP")
        self.assertGreater(len(given), 127)
        for args in (["tavik-lint", given], ["tavik-index", given], ["tavik-view", "--keys", "esc", given]):
            with self.subTest(tool=args[0]):
                r = run([tool(args[0])] + args[1:])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(os.listdir(deep), ["TAVIK.HLP"])

    def test_a_file_tavik_refuses_is_named_with_the_reason(self):
        device = self.path("NUL.HLP", read(sample()))
        why = b"DOS takes the name NUL, under any extension and in any folder, for its device NUL"
        for args, said in ((["tavik-lint", device], device.encode() + b": error: cannot open it as a help file: "),
                           (["tavik-view", "--keys", "esc", device], b"tavik-view: cannot open %s as a help file: "
                            % device.encode())):
            with self.subTest(tool=args[0]):
                r = run([tool(args[0])] + args[1:])
                self.assertEqual(r.returncode, 1)
                self.assertIn(said + why, r.stdout + r.stderr)


class Outputs(unittest.TestCase):
    """What tavik-md and tavik-sq write to: never renamed over what is not a regular file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavik-out-")
        self.md = os.path.join(self.dir, "BOOK.md")
        with open(self.md, "w") as f:
            f.write("## A\n\nText of A.\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def commands(self, out):
        return {"tavik-md": [tool("tavik-md"), self.md, "-o", out],
                "tavik-sq": [tool("tavik-sq"), "-o", out, sample()]}

    def test_a_symbolic_link_is_written_through(self):
        for name, command in self.commands(os.path.join(self.dir, "LINK")).items():
            with self.subTest(tool=name):
                target = os.path.join(self.dir, "TARGET")
                with open(target, "w") as f:
                    f.write("old")
                os.symlink("TARGET", os.path.join(self.dir, "LINK"))
                r = run(command)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.islink(os.path.join(self.dir, "LINK")))
                self.assertIn(b"A", read(target))
                # A link to nothing is refused, and stays.
                os.remove(target)
                r = run(command)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"is a symbolic link to nothing", r.stderr)
                self.assertTrue(os.path.islink(os.path.join(self.dir, "LINK")))
                os.remove(os.path.join(self.dir, "LINK"))

    def test_a_pipe_and_a_device_are_written_to_as_they_are(self):
        fifo = os.path.join(self.dir, "FIFO")
        os.mkfifo(fifo)
        for name, command in self.commands(fifo).items():
            with self.subTest(tool=name):
                p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                with open(fifo, "rb") as f:
                    got = f.read()
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, 0, err)
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                self.assertTrue(got.startswith(b".FRAME" if name == "tavik-md" else b"\x76\xff"), got[:20])
        for name, command in self.commands("/dev/null").items():
            with self.subTest(tool=name, device="/dev/null"):
                r = run(command)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_a_name_dos_takes_for_a_device_is_refused(self):
        for given in ("NUL.HLP", "aux", "Con.txt", "PRN.HQP", "com1.x", "LPT1.HLP"):
            for name, command in self.commands(os.path.join(self.dir, given)).items():
                with self.subTest(tool=name, output=given):
                    r = run(command)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(b"DOS takes the name %s, under any extension, for a device"
                                  % given.split(".")[0].upper().encode(), r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.dir, given)))


class Squeezer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavik-sq-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def copy(self, name, as_name=None):
        p = os.path.join(self.dir, as_name or name)
        shutil.copy(sample(name), p)
        return p

    def test_never_writes_over_its_input(self):
        squeezed = self.copy("TAVIK.HQP", "OLD.HQP")
        plain = self.copy("TAVIK.HLP", "A.HLP")
        for args in ([squeezed], ["-o", plain, plain], ["-u", "-o", squeezed, squeezed],
                     ["-o", os.path.join(self.dir, ".", "A.HLP"), plain]):
            with self.subTest(args=args):
                r = run([tool("tavik-sq")] + args)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(b"would be written over its own input", r.stderr)
                self.assertEqual(read(squeezed), read(sample("TAVIK.HQP")))
                self.assertEqual(read(plain), read(sample("TAVIK.HLP")))

    def test_unsqueezing_keeps_a_file_of_the_stored_name_unless_told(self):
        squeezed = self.copy("TAVIK.HQP")
        stored = os.path.join(self.dir, "TAVIK.HLP")
        with open(stored, "wb") as f:
            f.write(b"the author's own file\n")
        r = run([tool("tavik-sq"), "-u", squeezed])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"stores the name %s, which exists: give -f to write over it, or -o" % stored.encode(),
                      r.stderr)
        self.assertEqual(read(stored), b"the author's own file\n")
        other = os.path.join(self.dir, "OTHER.HLP")
        self.assertEqual(run([tool("tavik-sq"), "-u", "-o", other, squeezed]).returncode, 0)
        self.assertEqual(read(other), read(sample()))
        self.assertEqual(run([tool("tavik-sq"), "-u", "-f", squeezed]).returncode, 0)
        self.assertEqual(read(stored), read(sample()))

    def test_a_failed_write_keeps_the_old_output(self):
        # The file size limit stands in for a full disk: the write fails part way.
        squeezed = self.copy("TAVIK.HQP")
        old = os.path.join(self.dir, "TAVIK.HLP")
        with open(old, "wb") as f:
            f.write(b"the old text\n")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        r = subprocess.run([tool("tavik-sq"), "-u", "-o", old, squeezed], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=limit, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn(("tavik-sq: cannot write %s" % old).encode(), r.stderr)
        self.assertEqual(read(old), b"the old text\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["TAVIK.HLP", "TAVIK.HQP"], "a temporary file left")

    def test_warns_when_the_squeezed_file_no_longer_fits(self):
        # A file whose MEMORY directive keeps just what the plain file needs.
        need = run([tool("tavik-lint"), sample()]).stdout.decode()
        bytes_needed = int(re.search(r"needs (\d+) bytes", need).group(1))
        kept = max(36016, (bytes_needed + 15) // 16 * 16)
        tight = os.path.join(self.dir, "TIGHT.HLP")
        with open(tight, "wb") as f:
            f.write(b".REMARK MEMORY %d\n" % kept + read(sample()))
        self.assertEqual(run([tool("tavik-lint"), tight]).returncode, 0, "the plain file should fit")
        r = run([tool("tavik-sq"), tight])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(self.dir, "TIGHT.HQP")
        linted = run([tool("tavik-lint"), out])
        self.assertEqual(linted.returncode, 1)
        needed = re.search(rb"needs (\d+) bytes", linted.stdout).group(1)
        self.assertIn(b"tavik-sq: warning: %s needs %s bytes of resident memory, more than the %d it keeps"
                      % (out.encode(), needed, kept), r.stderr)
        # With room to spare there is no warning.
        roomy = run([tool("tavik-sq"), "-o", os.path.join(self.dir, "R.HQP"), sample()])
        self.assertNotIn(b"warning", roomy.stderr)


class Shot(unittest.TestCase):
    def test_never_writes_over_its_input(self):
        with tempfile.TemporaryDirectory() as d:
            help_file = os.path.join(d, "TAVIK.HLP")
            shutil.copy(sample(), help_file)
            for option in ("-o", "--cells"):
                with self.subTest(option=option):
                    r = run([tool("tavik-shot"), help_file, "COPY", option, help_file])
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(b"is the help file itself", r.stderr)
                    self.assertEqual(read(help_file), read(sample()))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True)
    p.add_argument("--source-dir", required=True)
    p.add_argument("--version", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
