// The few C library routines that g++ emits calls to even in a freestanding build.
#include <string.h>
#include <stdint.h>
#include "platform/startup_only.h"

// GCC turns loops that look like these back into calls to them: keep it from doing so inside
// the routines themselves.
#define TAVIK_NO_LIBCALL __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

// One REP MOVSB: the string instructions cost one instruction fetch for the whole run.
// Compiled code keeps ES = DS, so ES:DI addresses the same segment as DS:SI.
TAVIK_NO_LIBCALL void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("cld\n\trep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "cc", "memory");
    return dst;
}

// REPNE SCASB: stops one past the first byte equal to AL, or at the end of the n bytes.
TAVIK_NO_LIBCALL StartupOnly void* memchr(const void* s, int c, size_t n) {
    if (n == 0) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(s);
    asm volatile("cld\n\trepne scasb" : "+D"(p), "+c"(n) : "a"(c) : "cc", "memory");
    return p[-1] == (uint8_t)c ? const_cast<uint8_t*>(p - 1) : nullptr;
}

// Only the start-up moves bytes over their own place (the aliases of the frame index).
TAVIK_NO_LIBCALL StartupOnly void* memmove(void* dst, const void* src, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d <= s) {
        while (n-- != 0) *d++ = *s++;
    } else {
        while (n-- != 0) d[n] = s[n];
    }
    return dst;
}

// One REP STOSB, as memcpy is one REP MOVSB.
TAVIK_NO_LIBCALL void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    asm volatile("cld\n\trep stosb" : "+D"(d), "+c"(n) : "a"(c) : "cc", "memory");
    return dst;
}

TAVIK_NO_LIBCALL int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (; n != 0; --n, ++p, ++q) {
        if (*p != *q) return *p < *q ? -1 : 1;
    }
    return 0;
}

// REPNE SCASB for the NUL from a count of FFFFh: it leaves CX at FFFFh - (length + 1).
TAVIK_NO_LIBCALL size_t strlen(const char* s) {
    uint16_t left = 0xFFFF;
    asm volatile("cld\n\trepne scasb" : "+D"(s), "+c"(left) : "a"(0) : "cc", "memory");
    return (uint16_t)(~left - 1u);
}

TAVIK_NO_LIBCALL int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

TAVIK_NO_LIBCALL int strncmp(const char* a, const char* b, size_t n) {
    for (; n != 0; --n, ++a, ++b) {
        if (*a != *b || *a == '\0') return (int)(uint8_t)*a - (int)(uint8_t)*b;
    }
    return 0;
}

TAVIK_NO_LIBCALL char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != '\0') {}
    return dst;
}

TAVIK_NO_LIBCALL char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == (char)c) return const_cast<char*>(s);
        if (*s == '\0') return nullptr;
    }
}

}  // extern "C"
