#!/usr/bin/env python3
"""tavik-view in a real terminal (tmux): the screen after each key equals the PC model's screen
for the same keys, and every way out gives the terminal back as it was."""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", ARGS.socket] + list(args), check=check, capture_output=True,
                          text=True, timeout=10)


def model_screen(keys, word):
    """The model's screen after the keys, as tavik-view --keys prints it: (text rows, marks)."""
    cmd = [ARGS.view, "--keys", ",".join(keys) or ",", ARGS.sample] + ([word] if word else [])
    out = subprocess.run(cmd, check=True, capture_output=True, timeout=30,
                         env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8")
    rows = out.split("\n")
    return [r.rstrip() for r in rows[:25]], rows[25:50]


def parse_pane(captured):
    """Text rows and attribute marks of a pane captured with -e -N: '=' dark on light,
    '*' on blue (SGR 44: the search match), '#' bold on dark, '.' anything else on dark."""
    texts, marks = [], []
    bold, reverse, fg, bg = False, False, 7, 0
    for line in captured.split("\n")[:25]:
        text, mark, at = "", "", 0
        for m in list(SGR.finditer(line)) + [None]:
            chunk = line[at:m.start()] if m else line[at:]
            for ch in chunk:
                light = (bg == 7) != reverse
                text += ch
                mark += "=" if light else "*" if bg == 4 and not reverse else "#" if bold else "."
            if not m:
                break
            at = m.end()
            codes = [int(c) for c in m.group(1).split(";") if c] or [0]
            for c in codes:
                if c == 0:
                    bold, reverse, fg, bg = False, False, 7, 0
                elif c == 1:
                    bold = True
                elif c == 7:
                    reverse = True
                elif c == 22:
                    bold = False
                elif 30 <= c <= 37:
                    fg = c - 30
                elif 40 <= c <= 47:
                    bg = c - 40
                elif c == 49:
                    bg = 0
        texts.append(text.rstrip())
        marks.append(mark[:80].ljust(80, "."))
    return texts, marks


class Pane:
    """A shell in an 80x25 tmux window, running one command line."""
    count = 0

    def __init__(self, command, width=80, height=25):
        Pane.count += 1
        self.name = "view%d" % Pane.count
        self.dir = tempfile.mkdtemp(prefix="tavik-view-")
        script = os.path.join(self.dir, "run.sh")
        with open(script, "w") as f:
            f.write("cd %s\nstty -g > before\necho $$ > pid\n%s\necho $? > status\nstty -g > after\n"
                    "sleep 30\n" % (shlex.quote(self.dir), command))
        tmux("new-session", "-d", "-s", self.name, "-x", str(width), "-y", str(height), "sh " + shlex.quote(script))

    def file(self, name, timeout=5.0):
        path = os.path.join(self.dir, name)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text.strip()
            time.sleep(0.02)
        return None

    def capture(self):
        return parse_pane(tmux("capture-pane", "-t", self.name, "-p", "-e", "-N").stdout)

    def keys(self, *names):
        tmux("send-keys", "-t", self.name, *names)

    def wait_for(self, expected, timeout=5.0):
        deadline = time.time() + timeout
        while True:
            got = self.capture()
            if got == expected or time.time() > deadline:
                return got
            time.sleep(0.03)

    def close(self):
        tmux("kill-session", "-t", self.name, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)


def viewer_pids(pane):
    """The processes the pane's shell runs: tavik-view."""
    pid = int(pane.file("pid"))
    return subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()


# tmux key names for the viewer's key names.
TMUX_KEYS = {"tab": "Tab", "btab": "BTab", "enter": "Enter", "esc": "Escape", "f3": "F3", "f10": "F10",
             "home": "Home", "up": "Up", "down": "Down", "left": "Left", "right": "Right", "pgup": "PPage",
             "pgdn": "NPage", "f2": "F2", "f4": "F4", "end": "End", "space": "Space", "bksp": "BSpace",
             "slash": "/"}


class ViewInTmux(unittest.TestCase):
    def view(self, word="", width=80, height=25):
        cmd = "%s %s %s" % (shlex.quote(ARGS.view), shlex.quote(ARGS.sample), shlex.quote(word) if word else "")
        pane = Pane("TERM=screen " + cmd, width, height)
        self.addCleanup(pane.close)
        self.assertIsNotNone(pane.file("pid"))
        return pane

    def test_screens_follow_the_keys_as_on_the_model(self):
        scripts = [
            ("copy", ["tab", "tab", "btab", "enter"]),          # links, then XCOPY followed
            ("", ["pgdn", "pgdn", "f3", "home"]),               # paging, backtrack, home
            ("dir", ["down", "up", "right", "left", "c", "r"]),  # first/last link, letter search
            ("", ["f", "enter", "f3"]),
            ("", ["f2", "end", "k", "e", "enter", "f3"]),                 # the index, type-ahead
            ("", ["f4", "x", "c", "o", "p", "y", "enter", "slash", "enter"]),  # a search, again
            ("", ["slash", "z", "z", "z", "enter", "f2", "down", "esc"]),   # not found; back
            # Pages: the sample's frames fit a screen, so both keys keep it. (TERM=screen has
            # no Ctrl-PgUp/PgDn: --keys covers them.)
            ("", ["space", "bksp"]),
        ]
        for word, keys in scripts:
            with self.subTest(word=word, keys=keys):
                pane = self.view(word)
                for n in range(len(keys) + 1):
                    if n:
                        pane.keys(TMUX_KEYS.get(keys[n - 1], keys[n - 1]))
                    expected = model_screen(keys[:n], word)
                    got = pane.wait_for(expected)
                    self.assertEqual(got[0], expected[0], "text after %s" % keys[:n])
                    self.assertEqual(got[1], expected[1], "attributes after %s" % keys[:n])
                pane.keys("Escape")
                self.assertEqual(pane.file("status"), "0")
                self.assertEqual(pane.file("after"), pane.file("before"))

    def test_every_way_out_restores_the_terminal(self):
        # Keys, then a kill from outside (SIGTERM), which ends the viewer as a hang-up does.
        for key, status in (("Escape", "0"), ("F10", "0"), ("C-c", "130"), ("SIGTERM", "143")):
            with self.subTest(key=key):
                pane = self.view("copy")
                pane.wait_for(model_screen([], "copy"))
                if key == "SIGTERM":
                    children = viewer_pids(pane)
                    self.assertTrue(children, "tavik-view is not running under the pane's shell")
                    for c in children:
                        os.kill(int(c), signal.SIGTERM)
                else:
                    pane.keys(key)
                self.assertEqual(pane.file("status"), status)
                self.assertEqual(pane.file("after"), pane.file("before"))

    def test_a_terminal_smaller_than_80x25_is_told_until_it_grows(self):
        for width, height in ((79, 25), (80, 24), (60, 20)):
            with self.subTest(size="%dx%d" % (width, height)):
                pane = self.view("copy", width, height)
                said = "tavik-view needs a terminal of 80x25, and this one is %dx%d" % (width, height)
                deadline = time.time() + 5
                while time.time() < deadline and said not in "".join(pane.capture()[0]):
                    time.sleep(0.03)
                self.assertIn(said, "".join(pane.capture()[0]))
                pane.keys("Tab")  # no key but those that leave acts on the screen no one sees
                tmux("resize-window", "-t", pane.name, "-x", "80", "-y", "25")
                expected = model_screen([], "copy")
                got = pane.wait_for(expected)
                self.assertEqual(got, expected)
                pane.keys("Escape")
                self.assertEqual(pane.file("status"), "0")

    def test_a_closed_terminal_ends_the_viewer(self):
        pane = self.view()
        pane.wait_for(model_screen([], ""))
        children = viewer_pids(pane)
        self.assertTrue(children, "tavik-view is not running under the pane's shell")
        tmux("kill-session", "-t", pane.name)
        deadline = time.time() + 5
        while time.time() < deadline and any(os.path.exists("/proc/%s" % c) for c in children):
            time.sleep(0.05)
        self.assertFalse([c for c in children if os.path.exists("/proc/%s" % c)], "still running after hang-up")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--view", required=True)
    p.add_argument("--sample", required=True)
    ARGS, rest = p.parse_known_args()
    ARGS.socket = "tavik-test-%d" % os.getpid()
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        subprocess.run(["tmux", "-L", ARGS.socket, "kill-server"], capture_output=True)
