// Processor and port primitives, DOS body: in/out, cli/sti and the segment registers.
#pragma once

inline uint8_t inPort8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

inline void outPort8(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

// "memory": no access to shared flags may move out of a stretch with interrupts off.
inline void interruptsOff() { asm volatile("cli" : : : "memory"); }
inline void interruptsOn() { asm volatile("sti" : : : "memory"); }

inline uint16_t readCS() {
    uint16_t v;
    asm volatile("movw %%cs, %0" : "=r"(v));
    return v;
}

inline uint16_t readDS() {
    uint16_t v;
    asm volatile("movw %%ds, %0" : "=r"(v));
    return v;
}

inline uint16_t readSS() {
    uint16_t v;
    asm volatile("movw %%ss, %0" : "=r"(v));
    return v;
}
