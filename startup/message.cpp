// Start-up messages: formatted into one buffer and written to a DOS handle in one piece.
#include "startup/message.h"
#include <stdarg.h>
#include <stdint.h>
#include "platform/format.h"
#include "platform/startup_only.h"

StartupOnly void writeMessage(DosHandle handle, const char* format, ...) {
    char out[257];  // up to 256 bytes of message, and the NUL the formatter adds
    va_list args;
    va_start(args, format);
    uint16_t length = formatIntoList(out, sizeof out, format, args);
    va_end(args);
    (void)dosWrite(handle, out, length);
}
