// Text formatting into a buffer: the start-up messages and the viewer's bars.
#include "platform/format.h"

uint16_t formatIntoList(char* out, uint16_t size, const char* format, va_list args) {
    uint16_t length = 0;
    formatWith(
        [&](uint8_t byte) {
            if (length + 1 < size) out[length++] = (char)byte;
        },
        format, args);
    if (size > 0) out[length] = 0;
    return length;
}

uint16_t formatInto(char* out, uint16_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint16_t length = formatIntoList(out, size, format, args);
    va_end(args);
    return length;
}
