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
        if (*f != '%' || f[1] == 0) {
            put((uint8_t)*f);
            continue;
        }
        char conversion = *++f;
        if (conversion == 's') {
            for (const char* t = va_arg(args, const char*); t != nullptr && *t != 0; ++t) put((uint8_t)*t);
        } else if (conversion == 'c') {
            put((uint8_t)va_arg(args, int));
        } else if (conversion == 'd' || conversion == 'u') {
            int raw = va_arg(args, int);
            int32_t value = conversion == 'd' ? (int32_t)(int16_t)raw : (int32_t)(uint16_t)raw;
            uint16_t magnitude = (uint16_t)(value < 0 ? -value : value);
            char digits[5];
            uint8_t n = 0;
            do {
                digits[n++] = (char)('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (value < 0) put((uint8_t)'-');
            while (n > 0) put((uint8_t)digits[--n]);
        } else if (conversion == '%') {
            put((uint8_t)'%');
        } else {  // not a conversion: written as it stands
            put((uint8_t)'%');
            put((uint8_t)conversion);
        }
    }
}

// Formats into out: at most size - 1 bytes and a NUL; the length. A "%c" of NUL is stored
// like any other byte, so the length, not the first NUL, ends the text.
uint16_t formatInto(char* out, uint16_t size, const char* format, ...);
uint16_t formatIntoList(char* out, uint16_t size, const char* format, va_list args);
