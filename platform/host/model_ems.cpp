// The PC model's expanded memory: an EMS 4.0 driver on INT 67h with a page frame of four 16 KB pages.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>
#include "platform/host/pcmodel.h"

namespace {

// Where the driver's device header lies: programs find "EMMXXXX0" at INT 67h's segment:000Ah.
constexpr uint16_t EmsDriverSegment = 0x0060;
constexpr uint16_t EmsEntryOffset = 0x0012;
constexpr uint32_t PageBytes = 0x4000;
constexpr unsigned PhysicalPages = 4;
constexpr unsigned HandleLimit = 64;

// EMS status codes (AH).
enum : uint8_t {
    EmsOk = 0x00,
    EmsBadHandle = 0x83,
    EmsBadFunction = 0x84,
    EmsNoHandle = 0x85,
    EmsContextSaved = 0x86,
    EmsMoreThanTotal = 0x87,
    EmsMoreThanFree = 0x88,
    EmsZeroPages = 0x89,
    EmsBadLogicalPage = 0x8A,
    EmsBadPhysicalPage = 0x8B,
    EmsAlreadySaved = 0x8D,
    EmsNothingSaved = 0x8E,
    EmsBadSubfunction = 0x8F,
};

struct ModelEms : PcModel::Part {
    PcModel& m;
    uint16_t frame;
    std::vector<std::vector<uint8_t>> store;  // every page's bytes while it is not mapped
    std::vector<int> owner;                   // each page's handle, -1 when free
    struct Handle {
        bool open = false;
        std::vector<unsigned> pages;  // logical page i is store[pages[i]]
        bool saved = false;
        int savedMap[PhysicalPages] = {-1, -1, -1, -1};
    };
    std::vector<Handle> handles;
    int map[PhysicalPages] = {-1, -1, -1, -1};  // the page in each physical page, -1 none

    ModelEms(PcModel& model, uint16_t frameSegment, unsigned pages)
        : m(model),
          frame(frameSegment),
          store(pages, std::vector<uint8_t>(PageBytes, 0)),
          owner(pages, -1),
          handles(HandleLimit) {
        handles[0].open = true;  // the operating system's handle, of no pages
    }

    uint8_t* physical(unsigned p) { return &m.mem[((uint32_t)frame << 4) + p * PageBytes]; }
    // The page frame is model memory: what programs wrote there goes back to its page before
    // the mapping changes, and the new mapping's bytes come in after.
    void setMap(const int (&to)[PhysicalPages]) {
        for (unsigned p = 0; p < PhysicalPages; ++p)
            if (map[p] >= 0) std::memcpy(store[map[p]].data(), physical(p), PageBytes);
        for (unsigned p = 0; p < PhysicalPages; ++p) {
            map[p] = to[p];
            if (map[p] >= 0) std::memcpy(physical(p), store[map[p]].data(), PageBytes);
        }
    }
    unsigned freePages() const { return (unsigned)std::count(owner.begin(), owner.end(), -1); }
    Handle* handle(uint16_t h) { return h < handles.size() && handles[h].open ? &handles[h] : nullptr; }

    void call(Regs& r) {
        if (m.emsHook) m.emsHook(r);
        uint8_t status = EmsOk;
        switch (r.ah) {
        case 0x40: break;
        case 0x41: r.bx = frame; break;
        case 0x42:
            r.bx = (uint16_t)freePages();
            r.dx = (uint16_t)store.size();
            break;
        case 0x43: status = allocate(r); break;
        case 0x44: status = mapPage(r); break;
        case 0x45: status = release(r.dx); break;
        case 0x46: r.al = 0x40; break;  // version 4.0
        case 0x47:
        case 0x48: {
            Handle* h = handle(r.dx);
            if (!h)
                status = EmsBadHandle;
            else if (r.ah == 0x47 && h->saved)
                status = EmsAlreadySaved;
            else if (r.ah == 0x48 && !h->saved)
                status = EmsNothingSaved;
            else if (r.ah == 0x47) {
                std::copy(std::begin(map), std::end(map), h->savedMap);
                h->saved = true;
            } else {
                setMap(h->savedMap);
                h->saved = false;
            }
            break;
        }
        case 0x4B:
            r.bx = (uint16_t)std::count_if(handles.begin(), handles.end(), [](const Handle& h) { return h.open; });
            break;
        case 0x4C:
            if (Handle* h = handle(r.dx))
                r.bx = (uint16_t)h->pages.size();
            else
                status = EmsBadHandle;
            break;
        case 0x4E: status = pageMap(r); break;
        case 0x55:
        case 0x56: status = mapAndTransfer(r); break;
        default: status = EmsBadFunction;
        }
        r.ah = status;
    }

    // AH=55h and 56h, AL=00h (physical page numbers) or 01h (their segments): the record at
    // DS:SI holds the target's far address, then a count and a far pointer to as many pairs of
    // words, a logical page of handle DX and where it goes. AH=55h maps them and jumps to the
    // target: the INT never returns. AH=56h maps them and calls the target far; when it comes
    // back, maps the pairs of the record's second count and pointer (at +9), and returns. AL=02h
    // of 56h gives in BX the stack the call takes beyond its far return address.
    uint8_t mapAndTransfer(Regs& r) {
        bool jump = r.ah == 0x55;
        if (!jump && r.al == 0x02) {
            r.bx = 0;
            return EmsOk;
        }
        if (r.al > 0x01) return EmsBadSubfunction;
        Handle* h = handle(r.dx);
        if (!h) return EmsBadHandle;
        const auto* record = static_cast<const uint8_t*>(modelDataPointer(r.ds, r.si, jump ? 9 : 14));
        if (!record) return EmsBadSubfunction;
        auto word = [](const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); };
        bool bySegment = r.al == 0x01;
        auto remap = [&](const uint8_t* list) -> uint8_t {
            int to[PhysicalPages];
            std::copy(std::begin(map), std::end(map), to);
            const auto* pairs =
                static_cast<const uint8_t*>(modelDataPointer(word(list + 3), word(list + 1), list[0] * 4u));
            if (!pairs && list[0] != 0) return EmsBadSubfunction;
            for (unsigned i = 0; i < list[0]; ++i) {
                uint16_t logical = word(pairs + 4 * i), where = word(pairs + 4 * i + 2);
                if (bySegment) {
                    if (where < frame || (where - frame) % (PageBytes >> 4) != 0) return EmsBadPhysicalPage;
                    where = (uint16_t)((where - frame) / (PageBytes >> 4));
                }
                if (where >= PhysicalPages) return EmsBadPhysicalPage;
                if (logical >= h->pages.size()) return EmsBadLogicalPage;
                to[where] = (int)h->pages[logical];
            }
            setMap(to);
            return EmsOk;
        };
        if (uint8_t status = remap(record + 4)) return status;
        FarPtr target = farAt(word(record + 2), word(record));
        r.ah = EmsOk;
        m.callFar(target, r);
        if (jump) throw std::logic_error("PC model: code that INT 67h AH=55h jumped to returned");
        return remap(record + 9);
    }

    uint8_t allocate(Regs& r) {
        if (r.bx == 0) return EmsZeroPages;
        if (r.bx > store.size()) return EmsMoreThanTotal;
        if (r.bx > freePages()) return EmsMoreThanFree;
        for (uint16_t h = 1; h < handles.size(); ++h) {
            if (handles[h].open) continue;
            handles[h] = Handle{};
            handles[h].open = true;
            for (unsigned p = 0; p < store.size() && handles[h].pages.size() < r.bx; ++p) {
                if (owner[p] >= 0) continue;
                owner[p] = h;
                std::fill(store[p].begin(), store[p].end(), 0);
                handles[h].pages.push_back(p);
            }
            r.dx = h;
            return EmsOk;
        }
        return EmsNoHandle;
    }

    uint8_t mapPage(Regs& r) {
        Handle* h = handle(r.dx);
        if (!h) return EmsBadHandle;
        if (r.al >= PhysicalPages) return EmsBadPhysicalPage;
        int to[PhysicalPages];
        std::copy(std::begin(map), std::end(map), to);
        if (r.bx == 0xFFFF)
            to[r.al] = -1;  // EMS 4.0: unmap
        else if (r.bx >= h->pages.size())
            return EmsBadLogicalPage;
        else
            to[r.al] = (int)h->pages[r.bx];
        setMap(to);
        return EmsOk;
    }

    uint8_t release(uint16_t number) {
        Handle* h = handle(number);
        if (!h || number == 0) return EmsBadHandle;
        if (h->saved) return EmsContextSaved;
        int to[PhysicalPages];
        std::copy(std::begin(map), std::end(map), to);
        for (unsigned p : h->pages) {
            owner[p] = -1;
            for (int& slot : to)
                if (slot == (int)p) slot = -1;  // a freed page leaves the frame as it is
        }
        setMap(to);
        *h = Handle{};
        return EmsOk;
    }

    // AH=4Eh: the whole mapping as 4 words, AL=00h to ES:DI, 01h from DS:SI, 02h both, 03h its size.
    uint8_t pageMap(Regs& r) {
        constexpr uint16_t Bytes = 2 * PhysicalPages;
        if (r.al == 0x03) {
            r.al = Bytes;
            return EmsOk;
        }
        if (r.al > 0x03) return EmsBadSubfunction;
        if (r.al == 0x00 || r.al == 0x02) {
            auto* out = static_cast<uint8_t*>(modelDataPointer(r.es, r.di, Bytes));
            if (!out) return EmsBadSubfunction;
            for (unsigned p = 0; p < PhysicalPages; ++p) {
                uint16_t v = map[p] < 0 ? 0xFFFF : (uint16_t)map[p];
                out[2 * p] = (uint8_t)v;
                out[2 * p + 1] = (uint8_t)(v >> 8);
            }
        }
        if (r.al == 0x01 || r.al == 0x02) {
            auto* in = static_cast<const uint8_t*>(modelDataPointer(r.ds, r.si, Bytes));
            if (!in) return EmsBadSubfunction;
            int to[PhysicalPages];
            for (unsigned p = 0; p < PhysicalPages; ++p) {
                uint16_t v = (uint16_t)(in[2 * p] | in[2 * p + 1] << 8);
                to[p] = v < store.size() ? (int)v : -1;
            }
            setMap(to);
        }
        return EmsOk;
    }
};

ModelEms* emsOf(const PcModel& m) {
    for (auto& part : m.parts)
        if (auto* ems = dynamic_cast<ModelEms*>(part.get())) return ems;
    return nullptr;
}

}  // namespace

void PcModel::addEms(uint16_t frameSegment, uint16_t pages) {
    if (emsOf(*this)) throw std::logic_error("PC model: one EMS driver");
    auto part = std::make_unique<ModelEms>(*this, frameSegment, pages);
    ModelEms* ems = part.get();
    parts.push_back(std::move(part));
    std::memcpy(&at(farAt(EmsDriverSegment, 0x000A)), "EMMXXXX0", 8);
    FarPtr entry = farAt(EmsDriverSegment, EmsEntryOffset);
    setRoutine(entry, [ems](Regs& r) { ems->call(r); });
    setVector(0x67, entry);
}

unsigned PcModel::emsFreePages() const {
    ModelEms* ems = emsOf(*this);
    return ems ? ems->freePages() : 0;
}

unsigned PcModel::emsOpenHandles() const {
    ModelEms* ems = emsOf(*this);
    if (!ems) return 0;
    return (unsigned)std::count_if(ems->handles.begin() + 1, ems->handles.end(),
                                   [](const ModelEms::Handle& h) { return h.open; });
}
