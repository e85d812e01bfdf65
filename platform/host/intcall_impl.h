// Interrupt gateway, host body: the PC model serves the interrupt.
#pragma once

void modelIntCall(uint8_t vector, Regs& r);

template <uint8_t N>
inline void intCall(Regs& r) {
    modelIntCall(N, r);
}
