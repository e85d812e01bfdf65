// The PC model's DOS, memory: the memory control block chain and INT 21h AH=48h, 49h and 4Ah.
#include "platform/host/model_dos.h"

namespace modeldos {

void ModelDos::mergeFree(Mcb& b) {
    while (b.type == McbMore) {
        Mcb n = mcb(next(b));
        if (!valid(n) || n.owner != 0) break;
        b.size = (uint16_t)(b.size + n.size + 1);
        b.type = n.type;
    }
    setMcb(b);
}

void ModelDos::split(Mcb& b, uint16_t size) {
    if (b.size <= size) return;
    Mcb rest{(uint16_t)(b.segment + size + 1), b.type, 0, (uint16_t)(b.size - size - 1)};
    setMcb(rest);
    b.type = McbMore;
    b.size = size;
    setMcb(b);
}

uint16_t ModelDos::allocateIn(uint16_t start, uint16_t paragraphs, uint16_t owner, uint16_t& error, uint16_t& largest) {
    uint8_t fit = strategy & 0x03;  // 0 first, 1 best, 2 last fit
    Mcb chosen{};
    bool found = false;
    for (uint16_t seg = start;;) {
        Mcb b = mcb(seg);
        if (!valid(b)) {
            error = ErrMcbDestroyed;
            return 0;
        }
        if (b.owner == 0) {
            mergeFree(b);
            if (b.size >= paragraphs) {
                if (!found || (fit == 1 && b.size < chosen.size) || fit == 2) chosen = b;
                found = true;
                if (fit == 0) break;
            }
            if (b.size > largest) largest = b.size;
        }
        if (b.type == McbLast) break;
        seg = next(b);
    }
    if (!found) {
        error = ErrNoMemory;
        return 0;
    }
    if (fit == 2 && chosen.size > paragraphs) {  // the top of the block: the rest stays below
        split(chosen, (uint16_t)(chosen.size - paragraphs - 1));
        chosen = mcb(next(chosen));
    }
    split(chosen, paragraphs);
    chosen.owner = owner;
    setMcb(chosen);
    return (uint16_t)(chosen.segment + 1);
}

uint16_t ModelDos::allocate(uint16_t paragraphs, uint16_t owner, uint16_t& error, uint16_t& largest) {
    largest = 0;
    // Bits 6 and 7 of the strategy: upper memory only (40h), or upper memory first (80h).
    // Without upper memory both take conventional memory, as DOSBox does.
    if ((strategy & 0xC0) != 0 && umbLinkMcb != 0) {
        uint16_t seg = allocateIn(umbLinkMcb, paragraphs, owner, error, largest);
        if (seg != 0 || (strategy & 0x40) != 0) return seg;
    }
    return allocateIn(DosFirstMcbSegment, paragraphs, owner, error, largest);
}

uint16_t ModelDos::release(uint16_t memory) {
    Mcb b = mcb((uint16_t)(memory - 1));
    if (!valid(b)) return ErrInvalidBlock;
    b.owner = 0;  // only the mark: the memory and the chain stay as they are
    setMcb(b);
    return 0;
}

uint16_t ModelDos::resize(uint16_t memory, uint16_t paragraphs, uint16_t& largest) {
    Mcb b = mcb((uint16_t)(memory - 1));
    largest = b.size;
    if (!valid(b)) return ErrInvalidBlock;
    if (paragraphs > b.size) {
        uint16_t owner = b.owner;
        b.owner = 0;
        mergeFree(b);
        b.owner = owner;
        setMcb(b);
        largest = b.size;
        if (paragraphs > b.size) return ErrNoMemory;
    }
    split(b, paragraphs);
    return 0;
}

void ModelDos::releaseOwnedBy(uint16_t psp) {
    // A program's blocks in upper memory go with it, whether or not the chain is linked.
    for (uint16_t start : {DosFirstMcbSegment, umbLinkMcb}) {
        for (uint16_t seg = start; seg != 0;) {
            Mcb b = mcb(seg);
            if (!valid(b)) break;
            if (b.owner == psp) release((uint16_t)(seg + 1));
            if (b.type == McbLast) break;
            seg = next(b);
            if (start == DosFirstMcbSegment && seg == umbLinkMcb) break;
        }
    }
}

void ModelDos::allocateFn(Regs& r) {
    uint16_t error = 0, largest = 0;
    uint16_t seg = allocate(r.bx, m.currentPsp(), error, largest);
    if (!seg) {
        r.bx = largest;
        return fail(r, error);
    }
    r.ax = seg;
    succeed(r);
}

void ModelDos::freeFn(Regs& r) {
    uint16_t error = release(ownSegment(r.es));
    if (error) return fail(r, error);
    succeed(r);
}

void ModelDos::resizeFn(Regs& r) {
    uint16_t largest = 0;
    uint16_t error = resize(ownSegment(r.es), r.bx, largest);
    if (error) {
        r.bx = largest;
        return fail(r, error);
    }
    succeed(r);
}

}  // namespace modeldos
