#!/usr/bin/env python3
# The stack use of the hand-written assembly, measured from its objects for checkstack.py.
#
# GCC measures the frames of compiled code; the routines of platform/dos/*.S it cannot. Their
# objects are disassembled (objdump, 16-bit) and every path from a routine's entry is walked
# with the bytes it keeps on the stack: pushes and pops, ESP adjusted by constants, local
# calls (their returns give back what the call pushed, or more: IRET, RET n), conditional
# branches both ways. A path ends at a return, at a tail jump out of the routine, or where the
# routine loads SS, SP or ESP: what follows runs on another stack and costs this one nothing.
# A far return into a saved vector under a pushed CS and offset (isr.S's chain to the previous
# handler) is a call: the path goes on at that offset once the handler's IRET has taken the
# offset, CS and the flags word under them. Anything else that moves the stack is refused.
import re
import subprocess

PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "cs", "ds", "es", "ss", "fs", "gs",
            "data16", "data32", "addr16", "addr32"}
PUSHES = {"pushw": 2, "pushl": 4, "pushaw": 16, "pushal": 32, "pushfw": 2, "pushfl": 4,
          "popw": -2, "popl": -4, "popaw": -16, "popal": -32, "popfw": -2, "popfl": -4}
RETURNS = {"retw": 2, "retl": 4, "iretw": 6, "iretl": 12, "lretw": 4, "lretl": 8}
CALLS = {"callw": 2, "calll": 4}
STACK_REGISTERS = {"%sp", "%esp", "%ss"}

SECTION = re.compile(r"^Disassembly of section (\S+):$")
LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^\s+([0-9a-f]+):\t(.*)$")
RELOC = re.compile(r"^\s+([0-9a-f]+): (R_386_\w+)\t(\S+)$")
TARGET = re.compile(r"^([0-9a-f]+) <")


class Refusal(Exception):
    pass


class Instruction:
    def __init__(self, address, text):
        self.address = address
        words = text.split()
        while words and words[0] in PREFIXES:
            words = words[1:]
        self.mnemonic = words[0] if words else "(bad)"
        self.operands = " ".join(words[1:])
        self.symbol = None  # what a relocation inside the instruction names
        self.text = text.strip()

    def target(self):
        m = TARGET.match(self.operands)
        return int(m.group(1), 16) if m else None

    def destination(self):
        # AT&T: the last operand is written.
        return self.operands.rsplit(",", 1)[-1].strip() if "," in self.operands else None


class Measure:
    """What a walk from one entry found: the deepest the stack got (the entry's own bytes
    included), the calls out of the object with the bytes under each, and the chains to a
    saved vector with the bytes under the handler's frame."""

    def __init__(self):
        self.frame = 0
        self.calls = []   # (symbol or None for an indirect call, bytes on the stack before it)
        self.chains = []  # bytes on the stack as the far return enters the saved vector
        self.exits = set()  # bytes left on the stack by the returns (0: all it pushed, and the entry's)


class AsmObjects:
    def __init__(self, objdump, objects):
        self.code = {}    # section -> {address: Instruction}
        self.order = {}   # section -> sorted addresses
        self.labels = {}  # name -> (section, address)
        for obj in objects:
            text = subprocess.run([objdump, "-d", "-r", "-m", "i8086", "-M", "suffix", "--no-show-raw-insn", obj],
                                  check=True, capture_output=True, text=True).stdout
            self._read(obj, text)

    def _read(self, obj, text):
        section, last = None, None
        for line in text.splitlines():
            m = SECTION.match(line)
            if m:
                section = (obj, m.group(1))
                self.code.setdefault(section, {})
                continue
            m = LABEL.match(line)
            if m and section:
                self.labels.setdefault(m.group(2), (section, int(m.group(1), 16)))
                continue
            m = RELOC.match(line)
            if m and last is not None:
                last.symbol = m.group(3)
                continue
            m = INSN.match(line)
            if m and section:
                last = Instruction(int(m.group(1), 16), m.group(2))
                self.code[section][last.address] = last
        for section, insns in self.code.items():
            self.order[section] = sorted(insns)

    def defines(self, name):
        return name in self.labels

    def _next(self, section, address):
        order = self.order[section]
        i = order.index(address)
        return order[i + 1] if i + 1 < len(order) else None

    def measure(self, name, entry_bytes):
        """Walks every path from name, entered with entry_bytes on the stack (4 for a CALLL
        from compiled code, 6 for an interrupt)."""
        section, address = self.labels[name]
        result = Measure()
        result.exits = self._walk(name, section, address, [("entry", entry_bytes)], result, {}, [])
        return result

    def _walk(self, name, section, address, stack, result, seen, trail):
        """Walks on from address with stack (a list of (tag, bytes), top last); gives the
        depths the paths leave with by their returns."""
        exits = set()
        while address is not None:
            depth = sum(b for _, b in stack)
            key = (section, address)
            if key in seen:
                if seen[key] != depth:
                    raise Refusal("%s: paths meet at %x with %d and %d bytes on the stack"
                                  % (name, address, seen[key], depth))
                return exits
            seen[key] = depth
            result.frame = max(result.frame, depth)
            insn = self.code[section].get(address)
            if insn is None:
                raise Refusal("%s: no instruction at %x of %s" % (name, address, section[1]))
            m, nxt = insn.mnemonic, self._next(section, address)
            where = "%s: %s at %x" % (name, insn.text, address)
            if m in PUSHES:
                if PUSHES[m] > 0:
                    tag = None
                    if insn.operands == "%cs":
                        tag = "cs"
                    elif insn.operands.startswith("$") and insn.symbol and insn.symbol == section[1]:
                        tag = ("offset", int(insn.operands[1:], 16))
                    stack = stack + [(tag, PUSHES[m])]
                else:
                    stack = self._pop(stack, -PUSHES[m], where)
            elif m in CALLS:
                target = self._local(section, insn)
                if target is None:
                    # Out of the object, by name, or through a register (None).
                    result.calls.append((None if insn.operands.startswith("*") else insn.symbol, depth))
                else:
                    if target in trail:
                        raise Refusal("%s: recursion at %x" % (name, target))
                    back = self._walk(name, section, target, stack + [("return", CALLS[m])], result, dict(seen),
                                      trail + [target])
                    if len(back) != 1:
                        raise Refusal("%s: the routine called at %x returns with %s bytes on the stack"
                                      % (name, address, sorted(back) or "no"))
                    stack = self._trim(stack, back.pop(), where)
            elif m in RETURNS:
                if m == "lretw" and len(stack) >= 4 and stack[-3][0] and stack[-3][0][0] == "offset" \
                        and stack[-4][0] == "cs" and stack[-1][1] == 2 and stack[-2][1] == 2:
                    # Into a saved vector, whose IRET comes back to the offset pushed under CS.
                    stack = stack[:-2]
                    result.chains.append(sum(b for _, b in stack))
                    back = stack[-1][0][1]
                    stack = self._pop(stack, 6, where)
                    address = back
                    continue
                pops = RETURNS[m] + (int(insn.operands[1:], 16) if insn.operands.startswith("$") else 0)
                exits.add(depth - pops)
                return exits
            elif m.startswith("j") or m.startswith("loop"):
                target = self._local(section, insn)
                if m in ("jmp", "jmpw", "jmpl"):
                    if target is None:
                        return exits  # a tail jump: the frame is the target's from here
                    address = target
                    continue
                if target is None:
                    raise Refusal("%s: a conditional branch out of the routine" % where)
                exits |= self._walk(name, section, target, stack, result, seen, trail)
            elif (insn.destination() in STACK_REGISTERS and not m.startswith(("cmp", "test"))) or m.startswith("lss"):
                if m in ("addw", "addl", "subw", "subl") and insn.operands.startswith("$") \
                        and insn.destination() in ("%sp", "%esp"):
                    change = int(insn.operands[1:].split(",")[0], 16)
                    if m.startswith("sub"):
                        stack = stack + [(None, change)]
                    else:
                        stack = self._pop(stack, change, where)
                else:
                    return exits  # onto another stack
            elif m in ("int", "int3", "into", "enterw", "enterl", "leavew", "leavel"):
                raise Refusal("%s: not measured" % where)
            address = nxt
        raise Refusal("%s runs off the end of its section" % name)

    def _local(self, section, insn):
        """The address a branch or call goes to in the same section, or None."""
        if insn.operands.startswith("*"):
            return None
        if insn.symbol is not None:
            if insn.symbol in self.labels and self.labels[insn.symbol][0] == section:
                return self.labels[insn.symbol][1]
            return None
        return insn.target()

    @staticmethod
    def _pop(stack, n, where):
        stack = list(stack)
        while n > 0:
            if not stack or stack[-1][1] > n:
                raise Refusal("%s: pops what it did not push" % where)
            n -= stack.pop()[1]
        return stack

    @staticmethod
    def _trim(stack, depth, where):
        total = sum(b for _, b in stack)
        if depth > total:
            raise Refusal("%s: the routine called leaves bytes on the stack" % where)
        return AsmObjects._pop(stack, total - depth, where)
