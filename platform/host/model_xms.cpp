// The PC model's XMS driver, as far as upper memory goes: found through INT 2Fh, UMBs outside DOS's chain (AH=10h/11h).
#include <stdexcept>
#include <vector>
#include "platform/host/pcmodel.h"

namespace {

// The driver's entry, called far as XMS drivers are.
constexpr FarPtr XmsEntry = farAt(0x0060, 0x0040);

// XMS error codes (BL).
enum : uint8_t {
    XmsNotImplemented = 0x80,
    XmsSmallerAvailable = 0xB0,
    XmsNoneAvailable = 0xB1,
    XmsBadSegment = 0xB2,
};

struct ModelXms : PcModel::Part {
    struct Block {
        uint16_t segment, paragraphs;
        bool used;
    };
    std::vector<Block> blocks;  // in address order

    void call(Regs& r) {
        switch (r.ah) {
        case 0x00:  // version 3.0, no HMA
            r.ax = 0x0300;
            r.bx = 0x0300;
            r.dx = 0;
            return;
        case 0x10: return request(r);
        case 0x11: return release(r);
        default: r.ax = 0; r.bl = XmsNotImplemented;
        }
    }

    void request(Regs& r) {
        uint16_t largest = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            Block& b = blocks[i];
            if (b.used) continue;
            if (b.paragraphs >= r.dx) {
                if (b.paragraphs > r.dx)
                    blocks.insert(blocks.begin() + (long)i + 1,
                                  Block{(uint16_t)(b.segment + r.dx), (uint16_t)(b.paragraphs - r.dx), false});
                blocks[i].paragraphs = r.dx;
                blocks[i].used = true;
                r.ax = 1;
                r.bx = blocks[i].segment;
                return;
            }
            if (b.paragraphs > largest) largest = b.paragraphs;
        }
        r.ax = 0;
        r.bl = largest ? XmsSmallerAvailable : XmsNoneAvailable;
        r.dx = largest;
    }

    void release(Regs& r) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].segment != r.dx || !blocks[i].used) continue;
            blocks[i].used = false;
            if (i + 1 < blocks.size() && !blocks[i + 1].used) {
                blocks[i].paragraphs = (uint16_t)(blocks[i].paragraphs + blocks[i + 1].paragraphs);
                blocks.erase(blocks.begin() + (long)i + 1);
            }
            if (i > 0 && !blocks[i - 1].used) {
                blocks[i - 1].paragraphs = (uint16_t)(blocks[i - 1].paragraphs + blocks[i].paragraphs);
                blocks.erase(blocks.begin() + (long)i);
            }
            r.ax = 1;
            return;
        }
        r.ax = 0;
        r.bl = XmsBadSegment;
    }
};

ModelXms* xmsOf(const PcModel& m) {
    for (auto& part : m.parts)
        if (auto* xms = dynamic_cast<ModelXms*>(part.get())) return xms;
    return nullptr;
}

}  // namespace

void PcModel::addXmsUpperMemory(uint16_t segment, uint16_t paragraphs) {
    if (xmsOf(*this)) throw std::logic_error("PC model: one XMS driver");
    auto part = std::make_unique<ModelXms>();
    ModelXms* xms = part.get();
    xms->blocks.push_back({segment, paragraphs, false});
    parts.push_back(std::move(part));
    setRoutine(XmsEntry, [xms](Regs& r) { xms->call(r); });
    // INT 2Fh AX=4300h: AL=80h, a driver is there; AX=4310h: its entry in ES:BX.
    FarPtr previous = vector(0x2F);
    setVector(0x2F, addRoutine(0x0060, [this, previous](Regs& r) {
                  if (r.ax == 0x4300) {
                      r.al = 0x80;
                  } else if (r.ax == 0x4310) {
                      r.es = XmsEntry.segment;
                      r.bx = XmsEntry.offset;
                  } else {
                      callFar(previous, r);
                  }
              }));
}

unsigned PcModel::xmsUpperBlocksInUse() const {
    ModelXms* xms = xmsOf(*this);
    unsigned n = 0;
    if (xms)
        for (const auto& b : xms->blocks) n += b.used;
    return n;
}
