#!/usr/bin/env python3
"""The pop-up in DOSBox with real keys: each screen, cell by cell, is the model's picture.

popup_dosbox_test.py VIEWCHK.COM popup_script HELPFILE [KEY...]
popup_script gives the model's screen at every key wait and after the run; VIEWCHK.COM runs the
same pop-up over the same prepared screen in DOSBox, xdotool presses the same keys, and after
each key DOSBox's text page must come to equal the model's next picture. With TAVIK_MONO set,
both run in the monochrome text mode 7. With TAVIK_SCREENSHOT set, DOSBox's PNG screenshot of
the first frame is saved there.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import dosbox_run  # noqa: E402
import dosbox_session  # noqa: E402

# The keys (xdotool names) when none are given.
KEYS = ["Tab", "Return", "Next", "F3", "Tab", "Tab", "Return", "Prior", "t", "Return",
        "shift+Tab", "Home", "Escape"]
PAGE = 4000


def differences(want, got):
    out = []
    for cell in range(PAGE // 2):
        w, g = want[cell * 2:cell * 2 + 2], got[cell * 2:cell * 2 + 2]
        if w != g:
            out.append("row %d col %d: want %r/%02x got %r/%02x" % (
                cell // 80 + 1, cell % 80 + 1, chr(w[0]), w[1], chr(g[0]), g[1]))
    return out


def wait_for(session, want, timeout):
    deadline = time.time() + timeout
    got = None
    while True:
        if not session.running():
            return got or bytes(PAGE)
        got = session.screen()
        if got == want:
            return None
        if time.time() > deadline:
            return got
        time.sleep(0.02)


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    viewchk, script, help_file = argv[1:4]
    keys = argv[4:] or KEYS
    work = tempfile.mkdtemp(prefix="tavik-viewer-")
    try:
        pictures_file = os.path.join(work, "pictures")
        mono = bool(os.environ.get("TAVIK_MONO"))
        subprocess.run([script] + (["--mono"] if mono else []) + [help_file, pictures_file] + keys, check=True,
                       timeout=60)
        data = open(pictures_file, "rb").read()
        pictures = [data[i:i + PAGE] for i in range(0, len(data), PAGE)]
        assert len(pictures) == len(keys) + 1, len(pictures)
        files = os.path.join(work, "files")
        os.mkdir(files)
        shutil.copy(viewchk, os.path.join(files, "VIEWCHK.COM"))
        shutil.copy(help_file, os.path.join(files, "HELP.TXT"))
        run = "VIEWCHK HELP.TXT" + (" 7" if mono else "")
        s = dosbox_session.start(files, ["@ECHO OFF", run] + dosbox_run.status_lines("END.TXT"))
        try:
            for step, want in enumerate(pictures):
                got = wait_for(s, want, 15)
                if got is not None:
                    what = "before the first key" if step == 0 else "after %s (key %d)" % (keys[step - 1], step)
                    print("screen %s differs from the model:" % what)
                    print("\n".join(differences(want, got)[:40]))
                    print("\n".join(r.rstrip() for r in s.screen_text()))
                    return 1
                if step == 0 and mono:
                    assert s.video_mode() == 7, s.video_mode()
                if step == 0 and os.environ.get("TAVIK_SCREENSHOT"):
                    s.capture(os.environ["TAVIK_SCREENSHOT"])
                if step < len(keys):
                    s.key(keys[step])
            assert s.cursor() == (6, 2), s.cursor()
            assert s.cursor_shape() == 0x0607, hex(s.cursor_shape())
            s.key("space")  # VIEWCHK ends after one more key
            assert s.wait_ended(15), "VIEWCHK did not end"
            status = dosbox_run.read_status(os.path.join(s.drive, "END.TXT"))
            assert status == 0, status
        finally:
            s.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %d screens equal to the model's" % len(pictures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
