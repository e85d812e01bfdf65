// Far-memory access, DOS body: every access loads FS and touches memory in one asm statement.
#pragma once

// g++ has no __seg_fs, so FS is loaded and used inside the same statement: the compiler never
// uses FS itself, and nothing can come between the load and the access. The offset goes in as a
// 32-bit register (%k): gas rejects an address like %fs:(%ax). It is zero-extended from 16 bits,
// so the access stays inside the 64 KB segment (a real 386 faults past it, DOSBox does not). "memory" keeps the compiler from moving program data accesses across it: far memory
// may be the program's own data seen through another segment.

inline uint8_t peek8(FarPtr p) {
    uint8_t v;
    asm volatile(
        "movw %w1, %%fs\n\t"
        "movb %%fs:(%k2), %0"
        : "=q"(v)
        : "r"(p.segment), "r"((uint32_t)p.offset)
        : "memory");
    return v;
}

inline uint16_t peek16(FarPtr p) {
    uint16_t v;
    asm volatile(
        "movw %w1, %%fs\n\t"
        "movw %%fs:(%k2), %0"
        : "=r"(v)
        : "r"(p.segment), "r"((uint32_t)p.offset)
        : "memory");
    return v;
}

inline void poke8(FarPtr p, uint8_t v) {
    asm volatile(
        "movw %w0, %%fs\n\t"
        "movb %2, %%fs:(%k1)"
        :
        : "r"(p.segment), "r"((uint32_t)p.offset), "q"(v)
        : "memory");
}

inline void poke16(FarPtr p, uint16_t v) {
    asm volatile(
        "movw %w0, %%fs\n\t"
        "movw %2, %%fs:(%k1)"
        :
        : "r"(p.segment), "r"((uint32_t)p.offset), "r"(v)
        : "memory");
}

// The copies move words and then the odd byte: REP MOVSW takes half the repetitions of
// MOVSB (the screen's 4000 bytes are 2000 of them). The CF that SHR leaves is the odd byte,
// and the MOVSW leaves the flags alone, so ADC turns the zero count into 0 or 1.
// Far to near: movs reads DS:ESI, which takes an FS override; ES:EDI is the program's own data.
inline void farCopyIn(void* dst, FarPtr src, uint16_t n) {
    uint32_t si = src.offset, di = (uint32_t)(uintptr_t)dst, cx = n;
    asm volatile(
        "movw %w3, %%fs\n\t"
        "shrl $1, %%ecx\n\t"
        "rep movsw %%fs:(%%esi), %%es:(%%edi)\n\t"
        "adcl %%ecx, %%ecx\n\t"
        "rep movsb %%fs:(%%esi), %%es:(%%edi)"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(src.segment)
        : "cc", "memory");
}

// Near to far: the destination of movs is always ES:EDI (no override), so ES is borrowed for
// the copy and put back in the same statement; the C code relies on ES = DS.
inline void farCopyOut(FarPtr dst, const void* src, uint16_t n) {
    uint32_t si = (uint32_t)(uintptr_t)src, di = dst.offset, cx = n;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "shrl $1, %%ecx\n\t"
        "rep movsw\n\t"
        "adcl %%ecx, %%ecx\n\t"
        "rep movsb\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(dst.segment)
        : "cc", "memory");
}

// LODSB and STOSW a cell at a time with ES borrowed, as farCopyOut does: about five
// instructions a cell against a dozen for a poke16 each.
inline uint16_t farPutCells(FarPtr dst, const char* text, uint16_t n, uint8_t attribute) {
    uint32_t si = (uint32_t)(uintptr_t)text, di = dst.offset, cx = n, ax = (uint32_t)attribute << 8;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "lodsb %%ds:(%%esi), %%al\n\t"
        "jmp 4f\n"
        "1:\n\t"
        "lodsb %%ds:(%%esi), %%al\n\t"
        "cmpb $0x20, %%al\n\t"
        "jb 2f\n"
        "4:\n\t"
        "stosw %%ax, %%es:(%%edi)\n\t"
        "loopl 1b\n\t"
        "jmp 3f\n"
        "2:\n\t"
        "decl %%esi\n"
        "3:\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx), "+a"(ax)
        : "r"(dst.segment)
        : "cc", "memory");
    return (uint16_t)(si - (uint32_t)(uintptr_t)text);
}

// REP STOSW with ES borrowed, as farCopyOut does.
inline void farFill16(FarPtr dst, uint16_t value, uint16_t n) {
    uint32_t di = dst.offset, cx = n;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosw\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : "a"(value), "r"(dst.segment)
        : "memory");
}

// FS for the source and ES borrowed for the destination, as farCopyIn and farCopyOut take them.
inline void farMove16(FarPtr dst, FarPtr src, uint16_t n) {
    uint32_t si = src.offset, di = dst.offset, cx = n;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%fs\n\t"
        "rep movsw %%fs:(%%esi), %%es:(%%edi)\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(dst.segment), "r"(src.segment)
        : "memory");
}
