// Start-up messages: "%s", "%c", "%d" (16-bit signed) and "%u" (16-bit unsigned) formatted and written to a DOS handle.
#pragma once
#include "platform/dosapi.h"

// Writes the formatted text in one piece; a "%c" of NUL writes a NUL byte.
void writeMessage(DosHandle handle, const char* format, ...);
