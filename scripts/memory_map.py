#!/usr/bin/env python3
# Writes or checks the figures of docs/memory-map.md against a build of TAVIK.COM.
#
# The figures are the block between the two marker lines of the document: the link's symbols
# (nm on the ELF), the file's size, the pop-up and start-up stack paths of checkstack.py's
# report, and the resident memory tavik-lint reports for the sample and for a file of 1024
# frames with 8-character names (the start-up size check's own figure).
#
# Usage: memory_map.py check|write DOC BUILD NM ELF COM STACK_REPORT LINT SAMPLE
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile

BEGIN = "<!-- figures: written by the build's memory-map target; the build checks them -->"
END = "<!-- end of figures -->"
# DOS puts SP at FFFEh for a .COM; the start-up stack is what lies above tavik.ld's floor.
STARTUP_STACK_FLOOR_SYMBOL = "STARTUP_STACK_FLOOR"


def symbols(nm, elf):
    table = {}
    for line in subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout.splitlines():
        f = line.split()
        if len(f) == 3:
            table[f[2]] = int(f[0], 16)
    return table


def lint_need(lint, path):
    out = subprocess.run([lint, path], capture_output=True, text=True).stdout
    m = re.search(r"needs (\d+) bytes of resident memory", out)
    if not m:
        raise SystemExit("error: memory map: no resident figure from %s %s:\n%s" % (lint, path, out))
    return int(m.group(1))


def frames_file(path):
    # The same file as bench/resident/resident_bench.py's, without its MEMORY directive.
    with open(path, "w", newline="\n") as f:
        for i in range(1024):
            f.write(".FRAME F%07d\n.TITLE Frame %d\nText of frame %d; next ~FF%07d~E.\n"
                    % (i, i, i, (i + 1) % 1024))


def hexw(v):
    return "%04Xh" % v


def path_text(path):
    return " → ".join("%s %d" % (name, frame) for name, frame in path)


def figures(nm, elf, com, report, lint, sample):
    s = symbols(nm, elf)
    with open(report) as f:
        stack = json.load(f)
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "FRAMES.HLP")
        frames_file(big)
        sample_need, big_need = lint_need(lint, sample), lint_need(lint, big)
    bss_end, ceiling = s["__bss_end"], s["__shelf_startup_end"]
    shelf_code, shelf_ceiling = s["__shelf_code_bytes"], s["__startup_only_start"]
    stack_bytes, top = s["POPUP_STACK_BYTES"], s["DEFAULT_POPUP_STACK_TOP"]
    kept, margin = s["DEFAULT_RESIDENT_BYTES"], s["POPUP_TOP_BYTES"]
    highest_heap = 0xFFF0 - stack_bytes - margin
    floor = s[STARTUP_STACK_FLOOR_SYMBOL]
    rows = [
        ("`__bss_end`: the image from the PSP up (code, data, .bss), where the heap begins",
         "%s (%d bytes)" % (hexw(bss_end), bss_end)),
        ("the resident stub: PSP, code, constants, the data it writes, from 0000h to `__stub_end`"
         " (the data from `__stub_data_start`)",
         "%d bytes (%s), %d of its own data; with its control block %d of the 4096 bytes an EMS copy may keep"
         % (s["__stub_end"], hexw(s["__stub_data_start"]), s["__stub_end"] - s["__stub_data_start"],
            s["__stub_end"] + 16)),
        ("TAVIK.COM, the file (from 0100h, `.startup_only` and `.startup_first` included)", "%d bytes" % os.path.getsize(com)),
        ("`.startup_only`: load address in the file", hexw(s["__startup_only_load"])),
        ("`.startup_only`: run address `__startup_only_start`, where the shelf's start-up code begins: "
         "the heap ceiling of a shelf", hexw(shelf_ceiling)),
        ("`.startup_only`: size; of it the shelf's start-up code", "%d bytes; %d bytes" % (
            s["__startup_only_bytes"], ceiling - shelf_ceiling)),
        ("`__shelf_startup_end`: the start-up-only code every start runs, the heap ceiling of a file alone",
         hexw(ceiling)),
        ("`.shelf_only`: the shelf's resident code, at `__bss_end` for a shelf only (its copy waits at `__shelf_image`)",
         "%d bytes, at %s" % (shelf_code, hexw(s["__shelf_image"]))),
        ("`.startup_first`: the start-up's first code and texts, left where DOS loads them, in the heap's room",
         "%s, %d bytes" % (hexw(s["__startup_first_start"]), s["__startup_first_end"] - s["__startup_first_start"])),
        ("heap room at start-up: a file alone (`__bss_end` to `__shelf_startup_end`), a shelf (behind its "
         "resident code, to `__startup_only_start`)",
         "%d bytes, %d bytes" % (ceiling - bss_end, shelf_ceiling - bss_end - shelf_code)),
        ("highest heap top that a MEMORY directive could keep with its pop-up stack "
         "(FFF0h − `PopupStackBytes` − `PopupTopBytes`: the link table, the saved screen and the History above the stack)",
         "%s, %d bytes above the ceiling of a file alone" % (hexw(highest_heap), highest_heap - ceiling)),
        ("start-up stack room (`%s` to FFFEh)" % STARTUP_STACK_FLOOR_SYMBOL, "%d bytes" % (0xFFFE - floor)),
        ("deepest start-up path (`.su`/`.ci` frames)",
         "%d bytes: %s" % (stack["startup"], path_text(stack["startup_path"])) if stack["startup"] is not None
         else "not measured: %s" % stack["startup_path"]),
        ("start-up stack need, checked against that room: the path, a BIOS or DOS call and the BIOS's "
         "handlers of %d hardware interrupts (%s bytes)" % (stack["hardware_levels"], stack.get("startup_margin")),
         "%d bytes, %d to spare" % (stack["startup"] + stack["startup_margin"],
                                    0xFFFE - floor - stack["startup"] - stack["startup_margin"])
         if stack["startup"] is not None and "startup_margin" in stack else "not measured"),
        ("`PopupStackBytes` (resident/resident.h)", "%d bytes" % stack_bytes),
        ("`popupStackTop` for the default resident size", hexw(top)),
        ("deepest pop-up path", "%d bytes: %s" % (stack["popup"], path_text(stack["popup_path"]))),
        ("deepest interrupt body an entry stub calls", "%d bytes: %s" % (stack["interrupt_body"], path_text(stack["interrupt_body_path"]))),
        ("an entry stub of `isr.S` up to its call of the body, and what its chain to the previous handler "
         "keeps above the caller's INT frame (measured in the object)", "%d bytes, %d bytes" % (stack["stub"], stack["hook"])),
        ("nesting on the pop-up stack: a BIOS or DOS call (%d) and %d hardware interrupts (%d each)"
         % (stack["service"], stack["hardware_levels"], stack["interrupt_level"]), "%d bytes" % stack["margin"]),
        ("pop-up stack need, checked against `PopupStackBytes`",
         "%d bytes, %d to spare" % (stack["need"], stack_bytes - stack["need"])),
        ("handler stack, nested handler stack",
         "%d bytes, %d bytes" % (s["handlerStackEnd"] - s["handlerStack"], s["nestedStackEnd"] - s["nestedStack"])),
        ("resident memory the sample TAVIK.HLP needs (`tavik-lint`)", "%d bytes" % sample_need),
        ("resident memory a file of 1024 frames with 8-character names needs",
         "%d bytes, %d to spare in the default %d" % (big_need, kept - big_need, kept)),
    ]
    lines = [BEGIN, "", "| Figure | This build |", "|---|---|"]
    lines += ["| %s | %s |" % row for row in rows]
    return "\n".join(lines + ["", END])


def main():
    mode, doc, build, nm, elf, com, report, lint, sample = sys.argv[1:10]
    if not os.path.exists(elf) or not os.path.exists(report):
        print("warning: %s not checked: TAVIK.COM was not made" % doc, file=sys.stderr)
        return 0
    text = open(doc, encoding="utf-8").read()
    if BEGIN not in text or END not in text:
        print("error: %s has no figures block (%s ... %s)" % (doc, BEGIN, END), file=sys.stderr)
        return 1
    start, end = text.index(BEGIN), text.index(END) + len(END)
    new = figures(nm, elf, com, report, lint, sample)
    old = text[start:end]
    if mode == "write":
        if old != new:
            with open(doc, "w", encoding="utf-8") as f:
                f.write(text[:start] + new + text[end:])
            print("%s: figures rewritten" % doc)
        return 0
    if old == new:
        return 0
    # The lines as the file has them (-) and as this build gives them (+).
    diff = [line for line in difflib.unified_diff(old.splitlines(), new.splitlines(), lineterm="", n=0)
            if line[:1] in "+-" and line[:3] not in ("+++", "---")]
    print("error: %s: its figures are not this build's:\n%s\n"
          "Run `cmake --build %s --target memory-map` to rewrite them, and commit the file."
          % (doc, "\n".join("  " + line for line in diff), build), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
