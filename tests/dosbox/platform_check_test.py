#!/usr/bin/env python3
"""Runs DOSCHECK.COM in DOSBox: every check of the DOS primitives reports ok, status 0."""
import os
import shutil
import sys
import tempfile

import dosbox_run

CHECKS = [
    "start-up: constructor ran",
    "start-up: bss cleared",
    "start-up: high half of ESP is 0",
    "start-up: CS = DS = SS = ES = PSP",
    "far: poke and peek through another segment",
    "far: peek16 agrees with INT 11h",
    "far: copy out and back in",
    "gateway: ES:BX from AH=35h matches the vector table",
    "gateway: callFar into the INT 21h handler acts as INT 21h",
    "gateway: explicit DS",
    "gateway: carry reported on failure",
    "gateway: carry preset before the INT",
    "cpu: ports",
]


def main(argv):
    if len(argv) != 2 or not os.path.isfile(argv[1]):
        print("usage: platform_check_test.py DOSCHECK.COM (built by the DOS build)")
        return 1
    files = tempfile.mkdtemp(prefix="tavik-files-")
    shutil.copy(argv[1], os.path.join(files, "DOSCHECK.COM"))
    try:
        batch = ["@ECHO OFF", "DOSCHECK.COM > OUT.TXT"] + dosbox_run.status_lines("STATUS.TXT")
        drive, produced = dosbox_run.run(files, batch)
        status = dosbox_run.read_status(os.path.join(drive, "STATUS.TXT"))
        shutil.rmtree(drive, ignore_errors=True)
    finally:
        shutil.rmtree(files, ignore_errors=True)
    want = "".join("ok %s\n" % c for c in CHECKS).encode()
    got = produced.get("OUT.TXT", b"")
    if got != want or status != 0:
        print("want:\n%s\ngot (status %d):\n%s" % (want.decode(), status, got.decode("latin-1")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
