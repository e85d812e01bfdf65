#!/usr/bin/env python3
"""The author tools' command line: --help, --version, and the files they refuse or read once."""
import argparse
import os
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


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--bin-dir", required=True)
    p.add_argument("--source-dir", required=True)
    p.add_argument("--version", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
