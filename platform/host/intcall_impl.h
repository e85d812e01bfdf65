// Interrupt gateway, host body: the PC model serves the interrupt.
#pragma once

void modelIntCall(uint8_t vector, Regs& r);

template <uint8_t N>
inline void intCall(Regs& r) {
    modelIntCall(N, r);
}

template <uint8_t N>
inline bool intCallAxBxDx(uint16_t& ax, uint16_t& bx, uint16_t& dx) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    modelIntCall(N, r);
    ax = r.ax;
    bx = r.bx;
    dx = r.dx;
    return (r.flags & FlagCarry) != 0;
}

template <uint8_t N>
inline void intCallAxCx(uint16_t ax, uint16_t cx) {
    Regs r = {};
    r.ax = ax;
    r.cx = cx;
    modelIntCall(N, r);
}

template <uint8_t N>
inline FarPtr intCallEsBx(uint16_t ax) {
    Regs r = {};
    r.ax = ax;
    modelIntCall(N, r);
    return farAt(r.es, r.bx);
}
