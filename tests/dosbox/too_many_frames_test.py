#!/usr/bin/env python3
"""TAVIK.COM on a file of 1025 frames: "Too many frames" on standard error, status 1, not resident.

Standard error cannot be redirected by the DOS shell, so the message is read off the screen."""
import os
import shutil
import sys
import tempfile

import dosbox_run
import dosbox_session
import startup_test


def main(argv):
    if len(argv) != 2:
        print("usage: too_many_frames_test.py TAVIK.COM", file=sys.stderr)
        return 2
    if not os.path.isfile(argv[1]):
        print("%s was not built (see the DOS build's warnings)" % argv[1])
        return 1
    files = tempfile.mkdtemp(prefix="tavik-files-")
    shutil.copy(argv[1], os.path.join(files, "TAVIK.COM"))
    with open(os.path.join(files, "MANY.HLP"), "wb") as f:
        for n in range(1025):
            f.write(b".FRAME F%04d\r\nText of frame %d.\r\n" % (n, n))
    batch = ["@ECHO OFF", "CLS", "TAVIK.COM MANY.HLP > OUT.TXT"]
    batch += dosbox_run.status_lines("STATUS.TXT") + ["PAUSE"]
    failures = []
    try:
        with dosbox_session.start(files, batch) as s:
            if not s.wait_for_text("Press any key", 20):
                failures.append("the run did not end; screen:\n" + "\n".join(s.screen_text()))
            else:
                rows = [r.rstrip() for r in s.screen_text()]
                # Standard error is the console: the message is on the screen and nowhere else.
                others = [r for r in rows[1:] if r and r.strip() != "Press any key to continue."]
                if rows[0] != "Too many frames" or others:
                    failures.append("screen:\n" + "\n".join(rows))
                produced = s.files()
                out = produced.get("OUT.TXT")
                if out != startup_test.BANNER:
                    failures.append("standard output\n  want %r\n  got  %r" % (startup_test.BANNER, out))
                status_path = os.path.join(s.drive, "STATUS.TXT")
                status = dosbox_run.read_status(status_path) if "STATUS.TXT" in produced else None
                if status != 1:
                    failures.append("exit status: want 1, got %r" % status)
                s.key("space")
                if not s.wait_ended(10):
                    failures.append("DOSBox did not end after the key")
    finally:
        shutil.rmtree(files, ignore_errors=True)
    for f in failures:
        print("too_many_frames: %s" % f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
