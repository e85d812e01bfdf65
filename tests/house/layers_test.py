#!/usr/bin/env python3
# The parts of the program include only downwards (startup > resident > viewer > source > platform): the tree, and the check on a fixture.
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "scripts", "check_layers.py")


class Layers(unittest.TestCase):
    def test_the_tree_includes_only_downwards(self):
        r = subprocess.run([sys.executable, CHECK, ROOT], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_an_include_upwards_is_named_and_fails(self):
        tree = tempfile.mkdtemp(prefix="tavik-layers-")
        self.addCleanup(shutil.rmtree, tree)
        files = {
            "platform/host/model.cpp": '#include "platform/far.h"\n#include "program.h"\n#include "resident/resident.h"\n',
            "source/reader.cpp": '#include "source/reader.h"\n#include "platform/heap.h"\n',
            "source/reader.h": '#pragma once\n  #  include "viewer/viewer.h"\n',
            "startup/main.cpp": '#include "resident/resident.h"\n#include "viewer/viewer.h"\n',
            "viewer/notes.txt": '#include "startup/startup.h"\n',
        }
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, CHECK, tree], capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.splitlines(), [
            "platform/host/model.cpp:3: platform includes resident/resident.h, which is above it",
            "source/reader.h:2: source includes viewer/viewer.h, which is above it",
        ])


if __name__ == "__main__":
    unittest.main(verbosity=2)
