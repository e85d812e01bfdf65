// RegCall: a calling convention for small functions called from many places, arguments in registers.
#pragma once

// RegCall before a function's declaration and definition. Only for functions that C++ alone
// calls, never through a pointer shared with other functions nor from assembly: the caller
// passes the first three arguments in EAX, EDX and ECX instead of on the stack.
#include "regcall_impl.h"  // body chosen by include path: platform/dos or platform/host
