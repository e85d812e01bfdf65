#!/usr/bin/env python3
# Checks at build time that PopupStackBytes covers the deepest pop-up run and what nests on it.
#
# GCC's -fcallgraph-info=su writes, beside each DOS object, its functions with their stack
# frames (return address and pushed arguments included) and the calls they make. The deepest
# path from the functions that the stub's hand-over enters (ROOTS, comma-separated), plus the
# interrupts that can nest on top of it (they stay on the pop-up stack, since SS is already
# the program's), must fit in the PopupStackBytes that the link records as POPUP_STACK_BYTES
# (resident/layout.cpp).
#
# The routines of platform/dos/*.S are measured from their objects (asmstack.py): the routines
# the C++ code calls, as entered by its CALLL, and the interrupt entries of isr.S (its labels
# that end in "Handler"), as entered by an interrupt.
#
# Usage: checkstack.py NM OBJDUMP ELF ROOTS ISR_OBJECT REPORT -- objects...
# Writes REPORT (JSON: the figures and the deepest paths) and exits 0, or says why not and exits 1.
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import asmstack  # noqa: E402

# The functions an indirect call can reach, by the caller's name: GCC records only that the
# call is indirect. A new indirect call on a measured path fails the check until named here.
INDIRECT_TARGETS = {
    "findAutoLinks": ["emitAutoLink"],
}

# What can nest on the pop-up stack above the deepest C++ frame, per level:
# - the interrupt gateway's own pushes around INT n (EBP, DS, ES, &r: 12 bytes) and its near
#   call of the stub that holds the INT (2), which GCC does not count, the 6-byte frame of the
#   INT itself, and, for INT 21h and 13h, what Tavik's own hook keeps there while the previous
#   handler runs (measured: a flags word, CS:IP, and more on some paths);
# - a BIOS or DOS service's own use of the caller's stack before it switches (if it does), and
#   the BIOS handler of a hardware interrupt before it raises ours: BIOS_BYTES, a round figure
#   above what PC BIOSes and DOS's INT 21h entry push (the registers, a few return addresses);
# - an entry stub of isr.S on the program's own stack, up to its call of a C++ body (measured:
#   the IRET frame and the registers it saves), then the deepest C++ body
#   it calls.
GATEWAY_BYTES = 12 + 2 + 6
INT_FRAME_BYTES = 6
BIOS_BYTES = 256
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
    def __init__(self, ci_files, assembly):
        self.assembly = assembly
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
                if self.assembly.defines(name):
                    memo[title] = self.assembly_path(name, walk, trail + [title])
                    return memo[title]
                raise Refusal("no stack figure for %s (called by %s): neither compiled code nor a "
                              "routine of the assembly objects" %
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


    def assembly_path(self, name, walk, trail):
        """A routine of the assembly as compiled code calls it: its own bytes, or those under a
        call it makes and the callee's deepest path (compiled code or another routine of the
        assembly), whichever is more."""
        measure = self.assembly.measure(name, 4)
        if measure.exits - {0}:
            raise Refusal("%s returns with the stack not as it found it" % name)
        best = (measure.frame, [(name, measure.frame)])
        for callee, under in measure.calls:
            if callee is None:
                raise Refusal("%s makes an indirect call" % name)
            if self.assembly.defines(callee) and callee not in self.by_base:
                if callee in trail:
                    raise Refusal("recursion on the checked path: %s calls %s" % (name, callee))
                depth, sub = self.assembly_path(callee, walk, trail + [callee])  # a routine of the assembly
            else:
                depth, sub = walk(self.find(callee), trail)
            if under + depth > best[0]:
                best = (under + depth, [(name, under)] + sub)
        return best


def symbols(nm, path, *options):
    return run(nm, *options, path).splitlines()


def main():
    nm, objdump, elf, root, isr_object, report = sys.argv[1:7]
    objects = sys.argv[8:]
    ci_files = [os.path.splitext(o)[0] + ".ci" for o in objects]
    # What GCC wrote no call graph for is assembly.
    assembly_objects = [o for o in objects if not os.path.exists(os.path.splitext(o)[0] + ".ci")]
    ci_files = [c for c in ci_files if os.path.exists(c)]
    try:
        assembly = asmstack.AsmObjects(objdump, assembly_objects)
        absolute = {}
        for line in symbols(nm, elf):
            parts = line.split()
            if len(parts) == 3 and parts[1] == "A":
                absolute[parts[2]] = int(parts[0], 16)
        if "POPUP_STACK_BYTES" not in absolute:
            raise Refusal("the link has no POPUP_STACK_BYTES (resident/layout.cpp)")
        budget = absolute["POPUP_STACK_BYTES"]
        graph = CallGraph(ci_files, assembly)
        # The entry stubs: the bytes under the call of a C++ body, and what a chain to the
        # previous handler keeps above the caller's INT frame.
        stub_entries = [n for n, (section, _) in assembly.labels.items()
                        if section[0] == isr_object and n.endswith("Handler")]
        if not stub_entries:
            raise Refusal("no interrupt entry (a label that ends in Handler) in %s" % isr_object)
        stubs = [assembly.measure(n, INT_FRAME_BYTES) for n in stub_entries]
        stub_bytes = max([under for m in stubs for _, under in m.calls] or [0])
        if stub_bytes == 0:
            raise Refusal("no entry stub of %s calls C++" % isr_object)
        hook_bytes = max([chain - INT_FRAME_BYTES for m in stubs for chain in m.chains] or [0])
        popup, popup_path = max((graph.deepest(graph.find(r)) for r in root.split(",")), key=lambda d: d[0])
        # The C++ bodies the entry stubs call: what isr.S's object takes from the C++ objects.
        bodies = [line.split()[-1] for line in symbols(nm, isr_object, "-u")]
        # The hand-over's entries are no interrupt bodies: they run on the pop-up stack.
        bodies = [b for b in bodies if b in graph.frames and b not in root.split(",")]
        if not bodies:
            raise Refusal("no C++ interrupt bodies found in %s" % isr_object)
        body, body_path = max((graph.deepest(b) for b in bodies), key=lambda d: d[0])
        level = BIOS_BYTES + stub_bytes + body
        # The service's own use, or a hook's stub and body as the counted call returns to it.
        service = GATEWAY_BYTES + hook_bytes + max(BIOS_BYTES, stub_bytes + body)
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
    except (Refusal, asmstack.Refusal) as e:
        print("error: DOS build: pop-up stack check: %s" % e, file=sys.stderr)
        return 1
    except (OSError, subprocess.CalledProcessError) as e:
        print("error: DOS build: the pop-up stack check did not run: %s" % e, file=sys.stderr)
        return 1
    figures = {
        "budget": budget, "need": need, "popup": popup, "popup_path": popup_path,
        "interrupt_body": body, "interrupt_body_path": body_path, "interrupt_level": level,
        "service": service, "hardware_levels": HARDWARE_LEVELS, "margin": margin,
        "stub": stub_bytes, "hook": hook_bytes,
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
