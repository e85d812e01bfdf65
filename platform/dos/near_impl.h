// Near pointers, DOS body: the 16-bit offset in the program's data segment (DS = SS = CS).
#pragma once
#include <stdint.h>

template <class T>
class Near {
public:
    Near() = default;
    Near(T* p) : offset_((uint16_t)(uintptr_t)p) {}
    Near& operator=(T* p) {
        offset_ = (uint16_t)(uintptr_t)p;
        return *this;
    }
    T* operator->() const { return get(); }
    operator T*() const { return (T*)(uintptr_t)offset_; }
    T* get() const { return (T*)(uintptr_t)offset_; }

private:
    // Byte-aligned (the 386 reads a word anywhere), so a row of a name and a 3-byte position
    // (FrameEntry) takes 5 bytes, not 6.
    uint16_t offset_ __attribute__((packed)) = 0;
};
static_assert(sizeof(Near<char>) == 2 && alignof(Near<char>) == 1, "a near pointer is one 16-bit offset");
