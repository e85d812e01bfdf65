// Start-up messages: a small formatter over the DOS write service.
#include "startup/message.h"
#include <stdarg.h>
#include <stdint.h>
#include "platform/startup_only.h"

StartupOnly void writeMessage(DosHandle handle, const char* format, ...) {
    char out[256];
    uint16_t n = 0;
    va_list args;
    va_start(args, format);
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f == '%' && (f[1] == 's' || f[1] == 'c' || f[1] == 'd' || f[1] == 'u')) {
            char conversion = *++f;
            if (conversion == 's') {
                for (const char* t = va_arg(args, const char*); *t != '\0' && n < sizeof out; ++t) out[n++] = *t;
            } else if (conversion == 'c') {
                if (n < sizeof out) out[n++] = (char)va_arg(args, int);
            } else {
                int raw = va_arg(args, int);
                int v = conversion == 'u' ? (int)(uint16_t)raw : (int)(int16_t)raw;
                char digits[6];
                uint16_t d = 0;
                uint16_t mag = v < 0 ? (uint16_t)-v : (uint16_t)v;
                do digits[d++] = (char)('0' + mag % 10); while ((mag /= 10) != 0);
                if (v < 0 && n < sizeof out) out[n++] = '-';
                while (d > 0 && n < sizeof out) out[n++] = digits[--d];
            }
        } else if (n < sizeof out) {
            out[n++] = *f;
        }
    }
    va_end(args);
    (void)dosWrite(handle, out, n);
}
