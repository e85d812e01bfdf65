#!/usr/bin/env python3
"""Instruction counts per function of TAVIK.COM's start-up and pop-up, and their tick forecast against DOSBox.

profile_bench.py TAVIK_PROFILE TAVIK.COM TAVIK.ELF TAVIK-SQ SAMPLE.HLP [--no-dosbox]

Runs tavik_profile on the sample and on the 1024-frame files of bench/startup (plain and
squeezed, without and with AUTO), the pop-up over "copy" with Esc after each start-up, then
measures the same start-ups in DOSBox at cycles=fixed 3000 with bench/startup's TICKS.COM
and prints the ticks the instruction count forecasts beside the ticks DOSBox took."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
import startup_bench  # noqa: E402


def profile(tool, tavik, elf, path):
    out = subprocess.run([tool, "--popup", "esc", tavik, elf, path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("tavik_profile %s failed:\n%s%s" % (path, out.stdout, out.stderr))
    return out.stdout


def forecast(text, what):
    m = re.search(r"^%s: (\d+) instructions, (\d+) INT 21h calls.*?([\d.]+) ticks$" % what, text, re.M)
    return (int(m.group(1)), int(m.group(2)), float(m.group(3))) if m else None


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tool, tavik, elf, tavik_sq, sample = args
    with tempfile.TemporaryDirectory() as tmp:
        files = startup_bench.make_files(tmp, tavik_sq)
        files[("sample", False)] = sample
        results = {}
        for key in sorted(files):
            text = profile(tool, tavik, elf, files[key])
            results[key] = text
            label = "%s%s" % (key[0], " AUTO" if key[1] else "")
            print("==== %s (%s)" % (label, os.path.basename(files[key])))
            print(text[text.index("Start-up:"):], end="")
        ticks = {}
        if "--no-dosbox" not in argv:
            ticks, _ = startup_bench.startup_ticks(tavik, files, tmp)
        print("Start-up, forecast from the count (instructions + 830 cycles per INT 21h call, "
              "3000 cycles per ms) against DOSBox at cycles=fixed 3000:")
        for key in sorted(files):
            f = forecast(results[key], "Start-up")
            label = "%s%s" % (key[0], " AUTO" if key[1] else "")
            measured = ticks.get(key)
            print("  %-13s %11d instructions %6d INT 21h: %7.1f ticks forecast, %s"
                  % (label, f[0], f[1], f[2],
                     "DOSBox not run" if measured is None else "%d measured (%.2fx)" % (measured, measured / max(f[2], 0.1))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
