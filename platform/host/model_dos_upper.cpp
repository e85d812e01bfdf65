// The PC model's DOS, upper memory: the blocks above 640 KB, the UMB link and the allocation strategy (AH=58h).
#include <stdexcept>
#include "platform/host/model_dos.h"

namespace modeldos {

// The control block DOS 5 puts at the top of conventional memory to reach upper memory.
constexpr uint16_t UpperLinkMcb = (uint16_t)(MemoryTop - 1);

void ModelDos::addUpperMemory(uint16_t mcbSegment, uint16_t paragraphs) {
    if (umbLinkMcb != 0) throw std::logic_error("PC model: upper memory is given once");
    // The last conventional block gives its top paragraph to the link block.
    Mcb last = mcb(DosFirstMcbSegment);
    while (last.type == McbMore) last = mcb(next(last));
    if (next(last) != MemoryTop || last.size == 0 || mcbSegment <= MemoryTop)
        throw std::logic_error("PC model: upper memory is added before programs load, above A000h");
    last.size = (uint16_t)(last.size - 1);
    setMcb(last);
    setMcb(Mcb{UpperLinkMcb, McbMore, DosOwner, (uint16_t)(mcbSegment - UpperLinkMcb - 1)});
    m.at(farAt(UpperLinkMcb, 8)) = 'S';  // DOS names its own blocks "SC"
    m.at(farAt(UpperLinkMcb, 9)) = 'C';
    setMcb(Mcb{mcbSegment, McbLast, 0, paragraphs});
    umbLinkMcb = UpperLinkMcb;
    umbLinked = false;
}

void ModelDos::linkUpperMemory(bool on) {
    for (uint16_t seg = DosFirstMcbSegment;;) {
        Mcb b = mcb(seg);
        if (next(b) == umbLinkMcb) {
            b.type = on ? McbMore : McbLast;
            setMcb(b);
            break;
        }
        if (!valid(b) || b.type == McbLast) break;
        seg = next(b);
    }
    umbLinked = on;
}

void ModelDos::strategyFn(Regs& r) {
    switch (r.al) {
    case 0x00: r.ax = strategy; return;  // the carry stays as it came, as in DOSBox; MS-DOS clears it
    case 0x01:
        // A fit beyond last fit, or a bit outside the fit and the two upper-memory bits.
        if ((r.bx & 0x03) == 3 || (r.bx & ~0xC3) != 0) return fail(r, ErrInvalidFunction);
        strategy = r.bx;
        break;
    case 0x02: r.al = umbLinked ? 1 : 0; break;
    case 0x03:
        // Without DOS=UMB there is nothing to link.
        if (umbLinkMcb == 0 || r.bx > 1) return fail(r, ErrInvalidFunction);
        linkUpperMemory(r.bx == 1);
        break;
    default: return fail(r, ErrInvalidFunction);
    }
    succeed(r);
}

}  // namespace modeldos

void PcModel::addUpperMemory(uint16_t mcbSegment, uint16_t paragraphs) {
    modeldos::dosOf(*this).addUpperMemory(mcbSegment, paragraphs);
}
