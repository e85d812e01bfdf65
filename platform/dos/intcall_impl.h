// Interrupt gateway, DOS body: loads every register from a Regs, raises INT n, stores them all back.
#pragma once

// In this tiny-model program every object of the program's data lies in DS = SS = CS, and a
// pointer is its offset there (the image and its data end below 64 KB).
inline uint16_t dataOffset(const void* p) { return (uint16_t)(uintptr_t)p; }

// Regs field offsets used by the asm below; keep in step with struct Regs.
static_assert(__builtin_offsetof(Regs, ax) == 0 && __builtin_offsetof(Regs, bx) == 2 &&
                  __builtin_offsetof(Regs, cx) == 4 && __builtin_offsetof(Regs, dx) == 6 &&
                  __builtin_offsetof(Regs, si) == 8 && __builtin_offsetof(Regs, di) == 10 &&
                  __builtin_offsetof(Regs, ds) == 12 && __builtin_offsetof(Regs, es) == 14 &&
                  __builtin_offsetof(Regs, flags) == 16,
              "the gateway's asm reads Regs at these offsets");

// The common part of both gateways: EBP holds &r and addresses it through SS (the default
// segment of an EBP base), which stays the program's own segment while DS and ES carry the
// caller's values. The caller's EBP, DS and ES and &r are kept on the stack, since a BIOS call
// may change BP (INT 10h on some machines does).
#define TAVIK_GATEWAY_SAVE \
    "pushl %%ebp\n\t"      \
    "pushw %%ds\n\t"       \
    "pushw %%es\n\t"       \
    "pushl %%eax\n\t"

// ES is loaded before DS, both from the still-own DS when the field is 0.
#define TAVIK_GATEWAY_LOAD     \
    "movl %%eax, %%ebp\n\t"    \
    "movw 14(%%ebp), %%ax\n\t" \
    "testw %%ax, %%ax\n\t"     \
    "jnz 1f\n\t"               \
    "movw %%ds, %%ax\n"        \
    "1:\tmovw %%ax, %%es\n\t"  \
    "movw 12(%%ebp), %%ax\n\t" \
    "testw %%ax, %%ax\n\t"     \
    "jnz 2f\n\t"               \
    "movw %%ds, %%ax\n"        \
    "2:\tmovw %%ax, %%ds\n\t"  \
    "movw 0(%%ebp), %%ax\n\t"  \
    "movw 2(%%ebp), %%bx\n\t"  \
    "movw 4(%%ebp), %%cx\n\t"  \
    "movw 6(%%ebp), %%dx\n\t"  \
    "movw 8(%%ebp), %%si\n\t"  \
    "movw 10(%%ebp), %%di\n\t"

// After the call: the high half of ESP back to 0 (32-bit addressing of locals uses all of ESP),
// the flags kept, &r fetched from the stack (the low word at FRAME(%esp) once EBP and the flags
// are pushed; the high one may hold intCallThrough's stub), everything stored through SS, then the caller's ES, DS and EBP back and the direction flag
// cleared as the compiled code expects.
#define TAVIK_GATEWAY_STORE(FRAME, DROP) \
    "movzwl %%sp, %%esp\n\t"             \
    "pushfw\n\t"                         \
    "pushl %%ebp\n\t"                    \
    "movzwl " FRAME                      \
    "(%%esp), %%ebp\n\t"                 \
    "movw %%ax, 0(%%ebp)\n\t"            \
    "movw %%bx, 2(%%ebp)\n\t"            \
    "movw %%cx, 4(%%ebp)\n\t"            \
    "movw %%dx, 6(%%ebp)\n\t"            \
    "movw %%si, 8(%%ebp)\n\t"            \
    "movw %%di, 10(%%ebp)\n\t"           \
    "movw %%ds, 12(%%ebp)\n\t"           \
    "movw %%es, 14(%%ebp)\n\t"           \
    "movw 4(%%esp), %%ax\n\t"            \
    "movw %%ax, 16(%%ebp)\n\t"           \
    "addl $" DROP                        \
    ", %%esp\n\t"                        \
    "popw %%es\n\t"                      \
    "popw %%ds\n\t"                      \
    "popl %%ebp\n\t"                     \
    "cld"

// The one body of every intCall<N>, out of line: the registers from r, carry set (so a
// function that does nothing reads as failed), a near call of the vector's own INT n and RETW
// at stub, the registers and flags back into r. The stub's address rides in the high half of
// the stacked &r, so that the call costs the stack its return address alone.
// Stack during the call: EBP(4) DS(2) ES(2) &r and stub(4) and the return address(2); after
// it also flags(2) and EBP(4).
[[gnu::noinline]] inline void intCallThrough(Regs& r, uint32_t stub) {
    uint32_t a, b, c, d, s, di;
    asm volatile(TAVIK_GATEWAY_SAVE "movw %%dx, 2(%%esp)\n\t" TAVIK_GATEWAY_LOAD
                                    "stc\n\t"
                                    "callw *2(%%esp)\n\t" TAVIK_GATEWAY_STORE("6", "10")
                 : "=a"(a), "=b"(b), "=c"(c), "=d"(d), "=S"(s), "=D"(di)
                 : "0"(&r), "3"(stub)
                 : "memory", "cc");
    (void)a, (void)b, (void)c, (void)d, (void)s, (void)di;
}

// INT n's stub, once in each object that raises it (.ifndef) and once in the program (a COMDAT
// group of its own): INT n and RETW. Each call then costs the caller a move of its address.
template <uint8_t N>
[[gnu::always_inline]] inline void intCall(Regs& r) {
    uint32_t stub;  // its high half is none of the address
    asm(".ifndef intCallStub%c[vector]\n\t"
        ".pushsection .text.intCallStub%c[vector], \"axG\", @progbits, intCallStub%c[vector], comdat\n\t"
        ".weak intCallStub%c[vector]\n"
        "intCallStub%c[vector]:\n\t"
        "int %[vector]\n\t"
        "retw\n\t"
        ".popsection\n\t"
        ".endif\n\t"
        "movw $intCallStub%c[vector], %%dx"
        : "=d"(stub)
        : [vector] "i"(N));
    intCallThrough(r, stub);
}

// pushfw then lcallw: the callee sees an interrupt frame and returns with IRET (or RETF 2).
// The target is pushed on the stack and called through EBP, which addresses SS: an "m" operand
// could be ESP-relative and point wrong once the asm has pushed.
// Stack during the call: EBP(4) DS(2) ES(2) &r(4) segment(2) offset(2), then the flags.
inline void callFar(FarPtr target, Regs& r) {
    uint32_t a, b, c, d, s, di;
    uint32_t where = ((uint32_t)target.segment << 16) | target.offset;
    asm volatile(TAVIK_GATEWAY_SAVE "pushl %%edx\n\t" TAVIK_GATEWAY_LOAD
                                    "movl %%esp, %%ebp\n\t"
                                    "stc\n\t"
                                    "pushfw\n\t"
                                    "lcallw *(%%ebp)\n\t" TAVIK_GATEWAY_STORE("10", "14")
                 : "=a"(a), "=b"(b), "=c"(c), "=d"(d), "=S"(s), "=D"(di)
                 : "0"(&r), "3"(where)
                 : "memory", "cc");
    (void)a, (void)b, (void)c, (void)d, (void)s, (void)di;
}

// The registers as 32-bit values, so that the compiler takes the whole of each for changed.
template <uint8_t N>
inline bool intCallAxBxDx(uint16_t& ax, uint16_t& bx, uint16_t& dx) {
    uint32_t a = ax, b = bx, d = dx;
    uint8_t carry;
    asm volatile(
        "stc\n\t"
        "int %[vector]\n\t"
        "setc %[carry]"
        : "+a"(a), "+b"(b), "+d"(d), [carry] "=qm"(carry)
        : [vector] "i"(N)
        : "memory", "cc");
    ax = (uint16_t)a;
    bx = (uint16_t)b;
    dx = (uint16_t)d;
    return carry != 0;
}

template <uint8_t N>
inline void intCallAxCx(uint16_t ax, uint16_t cx) {
    uint32_t a = ax, c = cx;
    asm volatile("int %[vector]" : "+a"(a), "+c"(c) : [vector] "i"(N) : "memory", "cc");
}

// ES is the program's own again before the statement ends (the compiled code relies on ES = DS).
template <uint8_t N>
inline FarPtr intCallEsBx(uint16_t ax) {
    uint32_t a = ax, b = 0, segment;
    asm volatile(
        "pushw %%es\n\t"
        "int %[vector]\n\t"
        "movw %%es, %w[segment]\n\t"
        "popw %%es"
        : "+a"(a), "+b"(b), [segment] "=r"(segment)
        : [vector] "i"(N)
        : "memory", "cc");
    return farAt((Segment)segment, (uint16_t)b);
}

// The far address goes on the stack and is called through ESI with an SS override, as
// callFar does through EBP; AX and DX go in, AX and BX come back.
inline void callFarAxDx(FarPtr target, uint16_t& ax, uint16_t& bx, uint16_t dx) {
    uint32_t a = ax, b = bx, d = dx, where = ((uint32_t)target.segment << 16) | target.offset, s;
    asm volatile(
        "pushl %[where]\n\t"
        "movzwl %%sp, %%esi\n\t"
        "lcallw *%%ss:(%%esi)\n\t"
        "addw $4, %%sp"
        : "+a"(a), "+b"(b), "+d"(d), "=&S"(s)
        : [where] "r"(where)
        : "ecx", "edi", "memory", "cc");
    ax = (uint16_t)a;
    bx = (uint16_t)b;
    (void)d, (void)s;
}

#undef TAVIK_GATEWAY_SAVE
#undef TAVIK_GATEWAY_LOAD
#undef TAVIK_GATEWAY_STORE
