#!/usr/bin/env python3
"""Shows TAVIK.COM at work without a display: DOSBox under its own Xvfb, Tavik made resident
with a help file (the bundled sample unless named), a word typed at the prompt (COPY unless
named), Alt-/ pressed; prints the pop-up's screen, Tab and Enter, then Esc and the screen given
back.

demo_popup.py DRIVE PROBE.COM [HELPFILE [WORD]]: DRIVE holds TAVIK.COM and the help file."""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dosbox"))
import dosbox_session  # noqa: E402


def show(title, rows):
    print("--- " + title + " " + "-" * (75 - len(title)))
    for row in rows:
        print(row.rstrip())


def main():
    drive, probe = sys.argv[1], sys.argv[2]
    help_file = sys.argv[3] if len(sys.argv) > 3 else "TAVIK.HLP"
    word = sys.argv[4] if len(sys.argv) > 4 else "copy"
    s = dosbox_session.start(drive, ["TAVIK " + help_file, "COMMAND"], probe=probe)
    try:
        if not s.wait_for_text("Press Alt-/ to Pop up", 10):
            show("DOSBox screen (Tavik did not go resident)", s.screen_text())
            return 1
        time.sleep(0.5)
        s.type(word)
        time.sleep(0.3)
        s.key("alt+slash")
        if not s.wait_for_text("ESC/F10=exit", 5):
            show("DOSBox screen (no pop-up)", s.screen_text())
            return 1
        time.sleep(0.5)  # the status bar comes first; let the frame's text follow
        show("Alt-/ over the prompt with %s typed" % word.upper(), s.screen_text())
        s.key("Tab")
        time.sleep(0.3)
        s.key("Return")
        time.sleep(0.5)
        show("Tab, Enter: the highlighted link followed", s.screen_text())
        s.key("Escape")
        time.sleep(0.5)
        show("Esc: the screen given back", s.screen_text())
        return 0
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(main())
