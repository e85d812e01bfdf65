#!/usr/bin/env python3
# Checks at build time that PopupStackBytes covers the deepest pop-up run and what nests on it.
#
# GCC's -fcallgraph-info=su writes, beside each DOS object, its functions with their stack
# frames (return address and pushed arguments included) and the calls they make. The deepest
# path from the function that runOnPopupStack enters, plus the interrupts that can nest on top
# of it (they stay on the pop-up stack, since SS is already the program's), must fit in the
# PopupStackBytes that the link records as POPUP_STACK_BYTES (resident/layout.cpp).
#
# Usage: checkstack.py NM ELF ROOT ISR_OBJECT REPORT -- objects...
# Writes REPORT (JSON: the figures and the deepest paths) and exits 0, or says why not and exits 1.
import json
import os
import re
import subprocess
import sys

# Frames of the assembly functions the C++ code calls (platform/dos/isr.S, tablerun.S), which GCC cannot
# measure: bytes pushed, return address included. runOnPopupStack switches to the pop-up
# stack after its four pushes, so what it calls costs the stack it came from nothing.
ASSEMBLY_FRAMES = {
    "handlerOffset": 4,
    "bindHandlers": 4,
    "residentImageBytes": 4,
    "runOnPopupStack": 20,
    "tableRun": 36,
    "takeLine": 18,
    "skipLines": 10,
    "tableReadLine": 34,
}

# What the assembly functions call in C++, by name: their frames come on top of the caller's.
ASSEMBLY_CALLS = {
    "tableReadLine": ["tableSlowChar"],
}

# The functions an indirect call can reach, by the caller's name: GCC records only that the
# call is indirect. A new indirect call on a measured path fails the check until named here.
INDIRECT_TARGETS = {
    "findAutoLinks": ["emitAutoLink"],
}

# What can nest on the pop-up stack above the deepest C++ frame, per level:
# - the interrupt gateway's own pushes around INT n (EBP, DS, ES, &r: 12 bytes), which GCC
#   does not count, the 6-byte frame of the INT itself, and, for INT 21h and 13h, the 6 bytes
#   that Tavik's own hook keeps there while the previous handler runs (a flags word, CS:IP);
# - a BIOS or DOS service's own use of the caller's stack before it switches (if it does), and
#   the BIOS handler of a hardware interrupt before it raises ours: BIOS_BYTES, a round figure
#   above what PC BIOSes and DOS's INT 21h entry push (the registers, a few return addresses);
# - an entry stub of isr.S on the program's own stack: the IRET frame (6), AX (2), PUSHAL (32),
#   DS ES FS GS (8), isrCall's return address and the body's address (4) and the argument
#   (4), then the deepest C++ body it calls.
GATEWAY_BYTES = 12 + 6 + 6
BIOS_BYTES = 256
STUB_BYTES = 6 + 2 + 32 + 8 + 4 + 4
# A pop-up's own BIOS or DOS call at the deepest point; during it the keyboard interrupt (whose
# body enables interrupts to acknowledge the hotkey) and, inside that, the timer interrupt.
HARDWARE_LEVELS = 2

FRAME = re.compile(r"\\n(\d+) bytes \(([a-z,]+)\)")
NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')


class Refusal(Exception):
    pass


def run(*command, text_in=None):
    return subprocess.run(command, check=True, capture_output=True, text=True, input=text_in).stdout


def mangled(title):
    # Functions local to a file are titled FILE:NAME.
    return title.rsplit(":", 1)[-1] if title.startswith("/") else title


def demangle(names):
    out = run("c++filt", text_in="\n".join(names) + "\n").splitlines()
    return dict(zip(names, out))


def base_name(pretty):
    # "(anonymous namespace)::emitLink((anonymous namespace)::Display&) [clone .part.0]" and
    # "void intCall<(unsigned char)33>(Regs&)" -> "emitLink", "intCall"
    text, depth, head = pretty.replace("(anonymous namespace)", "anon"), 0, ""
    for c in text:
        if c == "(" and depth == 0:
            break
        depth += {"<": 1, ">": -1}.get(c, 0)
        if depth == 0 and c != ">":
            head += c
    return head.split("::")[-1].split()[-1] if head.split() else pretty


class CallGraph:
    def __init__(self, ci_files):
        self.frames = {}    # title -> bytes
        self.kinds = {}     # title -> static / dynamic,bounded / dynamic
        self.calls = {}     # title -> set of titles
        for path in ci_files:
            with open(path) as f:
                for line in f:
                    m = NODE.match(line)
                    if m:
                        title, label = m.groups()
                        frame = FRAME.search(label)
                        if frame:
                            self.frames[title] = int(frame.group(1))
                            self.kinds[title] = frame.group(2)
                        continue
                    m = EDGE.match(line)
                    if m:
                        self.calls.setdefault(m.group(1), set()).add(m.group(2))
        titles = set(self.frames) | set(self.calls)
        for callees in self.calls.values():
            titles |= callees
        names = demangle(sorted({mangled(t) for t in titles}))
        self.pretty = {t: names[mangled(t)] for t in titles}
        self.by_base = {}
        for t in self.frames:
            self.by_base.setdefault(base_name(self.pretty[t]), []).append(t)

    def find(self, name):
        found = self.by_base.get(name, [])
        if len(found) != 1:
            raise Refusal("%d functions named %s in the call graph" % (len(found), name))
        return found[0]

    def deepest(self, root):
        """Bytes of the deepest path from root and the path as (name, frame) pairs."""
        memo = {}

        def walk(title, trail):
            if title in memo:
                return memo[title]
            if title in trail:
                raise Refusal("recursion on the checked path: " +
                              " -> ".join(base_name(self.pretty[t]) for t in trail + [title]))
            name = base_name(self.pretty.get(title, title))
            if title == "__indirect_call":
                raise Refusal("%s makes an indirect call: name what it can reach in "
                              "INDIRECT_TARGETS of platform/dos/checkstack.py" % base_name(self.pretty[trail[-1]]))
            if title not in self.frames:
                if name in ASSEMBLY_FRAMES:
                    below, path = 0, []
                    for target in ASSEMBLY_CALLS.get(name, ()):
                        depth, sub = walk(self.find(target), trail + [title])
                        if depth > below:
                            below, path = depth, sub
                    memo[title] = (ASSEMBLY_FRAMES[name] + below, [(name, ASSEMBLY_FRAMES[name])] + path)
                    return memo[title]
                raise Refusal("no stack figure for %s (called by %s): an assembly function needs "
                              "one in ASSEMBLY_FRAMES of platform/dos/checkstack.py" %
                              (self.pretty.get(title, title), base_name(self.pretty[trail[-1]])))
            if self.kinds[title] == "dynamic":
                raise Refusal("%s has an unbounded stack frame (alloca or a variable-length array)" %
                              self.pretty[title])
            callees = set(self.calls.get(title, ()))
            if "__indirect_call" in callees and name in INDIRECT_TARGETS:
                callees.discard("__indirect_call")
                callees |= {self.find(target) for target in INDIRECT_TARGETS[name]}
            below, path = 0, []
            for callee in sorted(callees):
                depth, sub = walk(callee, trail + [title])
                if depth > below:
                    below, path = depth, sub
            memo[title] = (self.frames[title] + below, [(name, self.frames[title])] + path)
            return memo[title]

        return walk(root, [])


def symbols(nm, path, *options):
    return run(nm, *options, path).splitlines()


def main():
    nm, elf, root, isr_object, report = sys.argv[1:6]
    if not os.path.exists(elf):
        return 0  # TAVIK.COM was not made (a build that is not strict): link.sh said why
    objects = sys.argv[7:]
    ci_files = [os.path.splitext(o)[0] + ".ci" for o in objects]
    ci_files = [c for c in ci_files if os.path.exists(c)]
    try:
        absolute = {}
        for line in symbols(nm, elf):
            parts = line.split()
            if len(parts) == 3 and parts[1] == "A":
                absolute[parts[2]] = int(parts[0], 16)
        if "POPUP_STACK_BYTES" not in absolute:
            raise Refusal("the link has no POPUP_STACK_BYTES (resident/layout.cpp)")
        budget = absolute["POPUP_STACK_BYTES"]
        graph = CallGraph(ci_files)
        popup, popup_path = graph.deepest(graph.find(root))
        # The C++ bodies the entry stubs call: what isr.S's object takes from the C++ objects.
        bodies = [line.split()[-1] for line in symbols(nm, isr_object, "-u")]
        bodies = [b for b in bodies if b in graph.frames]
        if not bodies:
            raise Refusal("no C++ interrupt bodies found in %s" % isr_object)
        body, body_path = max((graph.deepest(b) for b in bodies), key=lambda d: d[0])
        level = BIOS_BYTES + STUB_BYTES + body
        # The service's own use, or a hook's stub and body as the counted call returns to it.
        service = GATEWAY_BYTES + max(BIOS_BYTES, STUB_BYTES + body)
        margin = service + HARDWARE_LEVELS * level
        need = popup + margin
        # The start-up stack, from tavik.ld's floor to FFFEh, where DOS puts SP for a .COM:
        # until it goes resident none of Tavik's handlers is hooked, so a service at the deepest
        # point and the BIOS's own handlers of two hardware interrupts during it nest there. What keeps it from being measured is
        # reported, and fails nothing.
        try:
            startup = graph.deepest(graph.find("dosStart"))
        except Refusal as e:
            startup = (None, str(e))
        startup_margin = service + HARDWARE_LEVELS * BIOS_BYTES
        startup_room = 0xFFFE - absolute["STARTUP_STACK_FLOOR"] if "STARTUP_STACK_FLOOR" in absolute else None
    except Refusal as e:
        print("error: DOS build: pop-up stack check: %s" % e, file=sys.stderr)
        return 1
    except (OSError, subprocess.CalledProcessError) as e:
        print("error: DOS build: the pop-up stack check did not run: %s" % e, file=sys.stderr)
        return 1
    figures = {
        "budget": budget, "need": need, "popup": popup, "popup_path": popup_path,
        "interrupt_body": body, "interrupt_body_path": body_path, "interrupt_level": level,
        "service": service, "hardware_levels": HARDWARE_LEVELS, "margin": margin,
        "startup": startup[0], "startup_path": startup[1], "startup_margin": startup_margin,
    }
    with open(report, "w") as f:
        json.dump(figures, f, indent=1)
    path = " -> ".join("%s %d" % step for step in popup_path)
    if need > budget:
        print("error: DOS build: the pop-up stack needs %d bytes, PopupStackBytes (resident/resident.h) "
              "gives %d: the deepest pop-up path takes %d (%s), the service and interrupts that nest "
              "on it %d" % (need, budget, popup, path, margin), file=sys.stderr)
        return 1
    print("pop-up stack: %d of %d bytes (path %d: %s; nesting %d)" % (need, budget, popup, path, margin))
    if startup[0] is not None and startup_room is not None:
        startup_need = startup[0] + startup_margin
        steps = " -> ".join("%s %d" % step for step in startup[1])
        if startup_need > startup_room:
            print("error: DOS build: the start-up stack needs %d bytes, STARTUP_STACK_FLOOR (platform/dos/tavik.ld) "
                  "leaves %d: the deepest start-up path takes %d (%s), a service and the BIOS's handlers of "
                  "%d hardware interrupts on it %d" % (startup_need, startup_room, startup[0], steps,
                                                        HARDWARE_LEVELS, startup_margin), file=sys.stderr)
            return 1
        print("start-up stack: %d of %d bytes" % (startup_need, startup_room))
    return 0


if __name__ == "__main__":
    sys.exit(main())
