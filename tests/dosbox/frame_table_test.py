#!/usr/bin/env python3
"""The frame table TAVIK.COM builds at start-up, read from its resident memory in DOSBox, against
the table tavik-index prints for the same file (the PC model's reading, line by line).

frame_table_test.py TAVIK.COM TAVIK-INDEX TAVIK-SQ

Files: a plain one with CR LF, lines over 255 characters (one whose piece after 255 characters is
a .FRAME line), lines of about 255 with CRs, lone CRs and CRs inside frame lines, empty lines,
frames across the read buffers' boundaries; the same squeezed; a squeezed one whose skewed alphabet gives codes longer
than the start-up decoder's 8-bit look-up."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dosbox_session  # noqa: E402

# A row: a 16-bit name offset and the position's 3 low bytes; with bit 23 set those hold bits
# 0-22, and bits 23-31 are the two bytes behind the name's NUL, low byte first.
ROW_BYTES = 5
PLACE_HIGH = 0x800000


def place_of(position):
    return position if position < PLACE_HIGH else (position & (PLACE_HIGH - 1)) | PLACE_HIGH


def plain_text(rnd):
    out = [".REMARK MEMORY 65520\r\n"]
    for i in range(300):
        if i % 5 == 4:
            out.append("\r\r.FRAME Frame %d\rof\r\rthe test\r\r\n" % i)
        else:
            out.append(".FRAME Frame %d of the test\r\n" % i)
        for _ in range(rnd.randrange(0, 12)):
            kind = rnd.randrange(14)
            if kind == 0:
                out.append("w" * rnd.randrange(250, 600) + "\r\n")
            elif kind == 1:
                out.append("a lone\rcarriage return\r\n")
            elif kind == 2:
                out.append(rnd.choice(["\r\n", "\r\r\n", "\n", "\r\r"]))
            elif kind == 3:
                out.append("x" * rnd.randrange(252, 257) + rnd.choice(["\r\n", "\n", "\r\r\n"]))
            elif kind == 4:  # the piece after 255 characters is a line of its own
                out.append("y" * 255 + ".FRAME P%d\n" % i)
            else:
                out.append(" ".join(rnd.choice(["text", "of", "a", "frame", "~Flink~E"])
                                    for _ in range(rnd.randrange(1, 12))) + "\r\n")
    return "".join(out)


def skewed_text(rnd):
    out = [".REMARK MEMORY 65520\n"]
    alphabet = [chr(c) for c in range(33, 127)]
    for i in range(200):
        out.append(".FRAME K%d\n" % i)
        for _ in range(rnd.randrange(1, 6)):
            out.append("".join(alphabet[min(int(rnd.expovariate(0.35)), len(alphabet) - 1)]
                               for _ in range(rnd.randrange(1, 70))) + "\n")
    return "".join(out)


def expected_table(tavik_index, path):
    out = subprocess.run([tavik_index, path], capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r'\s*\d+\s+(?:([0-9A-F]{8}) \(byte.*?\)|(-?\d+))\s+"(.*)"$', line)
        if m:
            position = int(m.group(1), 16) if m.group(1) else int(m.group(2)) & 0xFFFFFFFF
            rows.append((m.group(3), position))
    return rows


def table_in_memory(segment, rows):
    """The frame table's rows found in the program's segment by their positions."""
    first = place_of(rows[0][1]).to_bytes(3, "little")
    at = segment.find(first)
    while at >= 0:
        start = at - 2
        found = []
        for i in range(len(rows)):
            row = segment[start + i * ROW_BYTES:start + (i + 1) * ROW_BYTES]
            name_at = int.from_bytes(row[:2], "little")
            end = segment.find(b"\0", name_at)
            position = int.from_bytes(row[2:], "little")
            if position >= PLACE_HIGH:  # None where a false start finds no name
                top = int.from_bytes(segment[end + 1:end + 3], "little")
                position = (position ^ PLACE_HIGH) | top << 23 if 0 <= end < len(segment) - 2 else None
            found.append((segment[name_at:end].decode("latin-1"), position))
        if [p for _, p in found] == [p for _, p in rows]:
            return found
        at = segment.find(first, at + 1)
    return None


def check(tavik, name, path, rows):
    src = tempfile.mkdtemp(prefix="tavik-table-")
    shutil.copy(tavik, os.path.join(src, "TAVIK.COM"))
    shutil.copy(path, os.path.join(src, "HELP.HLP"))
    s = dosbox_session.start(src, ["@echo off", "TAVIK HELP.HLP", "echo READY", "COMMAND"], timeout=60)
    try:
        if not s.wait_for_text("READY", 60):
            return "%s: no prompt:\n%s" % (name, "\n".join(s.screen_text()))
        psp = s.resident_psp()
        if psp is None:
            return "%s: TAVIK.COM is not resident:\n%s" % (name, "\n".join(s.screen_text()))
        found = table_in_memory(s.peek(psp, 0, 0x10000), rows)
        if found is None:
            return "%s: no table with the expected %d positions in the resident memory" % (name, len(rows))
        if found != rows:
            bad = next(i for i in range(len(rows)) if found[i] != rows[i])
            return "%s: row %d is %r, tavik-index gives %r" % (name, bad + 1, found[bad], rows[bad])
        print("%s: %d frames, the same table (%d with a position's high bytes behind the name)"
              % (name, len(rows), sum(1 for _, p in rows if p >= PLACE_HIGH)))
        return None
    finally:
        s.stop()
        shutil.rmtree(src, ignore_errors=True)


def main(argv):
    tavik, tavik_index, tavik_sq = argv[1:4]
    rnd = random.Random(3)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "P.HLP")
        with open(plain, "w", newline="") as f:
            f.write(plain_text(rnd))
        skewed = os.path.join(tmp, "K.HLP")
        with open(skewed, "w", newline="") as f:
            f.write(skewed_text(rnd))
        files = [("plain", plain)]
        for label, source in (("squeezed", plain), ("squeezed, long codes", skewed)):
            out = source[:-3] + "HQP"
            subprocess.run([tavik_sq, "-o", out, source], check=True, stdout=subprocess.DEVNULL)
            files.append((label, out))
        for label, path in files:
            rows = expected_table(tavik_index, path)
            if len(rows) < 200:
                failures.append("%s: tavik-index gave only %d frames" % (label, len(rows)))
                continue
            problem = check(tavik, label, path, rows)
            if problem:
                failures.append(problem)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
