// Processor and port primitives: I/O ports, the interrupt flag, segment registers.
#pragma once
#include <stdint.h>

uint8_t inPort8(uint16_t port);
void outPort8(uint16_t port, uint8_t value);
void interruptsOff();
void interruptsOn();
uint16_t readCS();
uint16_t readDS();
uint16_t readSS();

#include "cpu_impl.h"  // body chosen by include path
