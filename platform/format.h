// Text formatting for the start-up messages and the viewer's bars: "%s", "%c", "%d" and "%u", without a C library.
#pragma once
#include <stdarg.h>
#include <stdint.h>

// The one formatter: "%s" a text (a null pointer as empty), "%c" a character, "%d" a 16-bit
// signed and "%u" a 16-bit unsigned decimal, "%%" one '%'; any other '%' stands as written.
// A '%' inside a "%s" text is text. Each byte of the result goes to put(byte). A template, so
// that each use compiles with its own way of putting a byte and no call per byte.
template <class Put>
inline void formatWith(Put put, const char* format, va_list args) {
    for (const char* f = format; *f != 0; ++f) {
        // What this step writes: n bytes from run (one put, so each use inlines it once).
        const char* run = f;
        uint16_t n = 1;
        char digits[6];
        if (*f == '%' && f[1] != 0) {
            char conversion = *++f;
            if (conversion == 's') {
                run = va_arg(args, const char*);
                n = 0;
                if (run != nullptr)
                    while (run[n] != 0) ++n;
            } else if (conversion == 'c') {
                digits[0] = (char)va_arg(args, int);
                run = digits;
            } else if (conversion == 'd' || conversion == 'u') {
                int raw = va_arg(args, int);
                int32_t value = conversion == 'd' ? (int32_t)(int16_t)raw : (int32_t)(uint16_t)raw;
                uint16_t magnitude = (uint16_t)(value < 0 ? -value : value);
                char* at = digits + sizeof digits;
                do {
                    *--at = (char)('0' + magnitude % 10);
                    magnitude /= 10;
                } while (magnitude != 0);
                if (value < 0) *--at = '-';
                run = at;
                n = (uint16_t)(digits + sizeof digits - at);
            } else if (conversion == '%') {
                run = f;  // the second '%' alone
            } else {      // not a conversion: written as it stands
                run = f - 1;
                n = 2;
            }
        }
        for (; n > 0; --n) put((uint8_t)*run++);
    }
}

// Formats into out: at most size - 1 bytes and a NUL; the length. A "%c" of NUL is stored
// like any other byte, so the length, not the first NUL, ends the text.
uint16_t formatInto(char* out, uint16_t size, const char* format, ...);
uint16_t formatIntoList(char* out, uint16_t size, const char* format, va_list args);
