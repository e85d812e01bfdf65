// The squeeze encoder and a plain reference unsqueezer, for the author tool and the tests (host only).
#pragma once
#include <stdint.h>
#include <algorithm>
#include <array>
#include <queue>
#include <string>
#include <vector>

namespace squeezer {

constexpr int RunMarker = 0x90;
constexpr int EndSymbol = 256;
constexpr unsigned MaxCodeBits = 16;  // what the classic unsqueezers accept

// The run-length layer: 90 00 for a literal 90h; a run of 3..255 equal bytes (never of 90h)
// as the byte, 90h, count. The byte is always given first, so no run count stands at the
// very start or right after a literal 90 00.
inline std::vector<int> runLengthLayer(const std::vector<uint8_t>& text) {
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = text[i];
        if (b == RunMarker) {
            out.push_back(RunMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == b && run < 255) ++run;
        out.push_back(b);
        if (run >= 3) {
            out.push_back(RunMarker);
            out.push_back((int)run);
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}

struct Tree {
    std::vector<std::array<int16_t, 2>> nodes;  // node 0 is the root; leaf = -(value+1)
    std::array<uint32_t, 257> code{};           // path bits, the first step in bit 0
    std::array<uint8_t, 257> length{};
};

// A Huffman tree over the values (the end symbol counted once), its codes no longer than
// 16 bits: counts are halved (never below 1) until they fit.
inline Tree buildTree(const std::vector<int>& values) {
    std::array<uint64_t, 257> count{};
    for (int v : values) ++count[v];
    count[EndSymbol] = std::max<uint64_t>(count[EndSymbol], 1);
    std::vector<int> used;
    for (int v = 0; v <= EndSymbol; ++v)
        if (count[v]) used.push_back(v);
    Tree t;
    if (used.size() == 1) {  // the end symbol alone: a root with it on both sides
        int16_t leaf = (int16_t) - (used[0] + 1);
        t.nodes.push_back({leaf, leaf});
        t.length[used[0]] = 1;
        return t;
    }
    for (;;) {
        // Build: items 0..256 are leaves, later ones internal nodes with two children.
        struct Item {
            uint64_t weight;
            int order;  // ties go to the older item, so the output does not depend on the heap
            int id;
            bool operator>(const Item& o) const { return weight != o.weight ? weight > o.weight : order > o.order; }
        };
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        std::vector<std::array<int, 2>> kids;  // internal node k has id 257 + k
        int order = 0;
        for (int v : used) q.push({count[v], order++, v});
        while (q.size() > 1) {
            Item a = q.top();
            q.pop();
            Item b = q.top();
            q.pop();
            kids.push_back({a.id, b.id});
            q.push({a.weight + b.weight, order++, 257 + (int)kids.size() - 1});
        }
        // Number the internal nodes from the root down, breadth first; collect the codes.
        t = Tree{};
        std::vector<int> index(kids.size(), -1);
        struct Step {
            int id;
            uint32_t code;
            unsigned depth;
        };
        std::vector<Step> queue{{q.top().id, 0, 0}};
        bool tooLong = false;
        for (size_t at = 0; at < queue.size(); ++at) {
            Step s = queue[at];
            int k = s.id - 257;
            index[k] = (int)t.nodes.size();
            t.nodes.push_back({0, 0});
            for (int bit = 0; bit < 2; ++bit) {
                int child = kids[k][bit];
                // Past 32 bits the code is dropped anyway (the counts are rescaled): no shift.
                uint32_t code = s.depth < 32 ? s.code | ((uint32_t)bit << s.depth) : s.code;
                if (child < 257) {
                    if (s.depth + 1 > MaxCodeBits) tooLong = true;
                    t.code[child] = code;
                    t.length[child] = (uint8_t)(s.depth + 1);
                    t.nodes[index[k]][bit] = (int16_t) - (child + 1);
                } else {
                    t.nodes[index[k]][bit] = (int16_t)queue.size();  // its place in the breadth-first order
                    queue.push_back({child, code, s.depth + 1});
                }
            }
        }
        if (!tooLong) return t;
        for (int v : used) count[v] = (count[v] + 1) / 2;
    }
}

// The bit stream of the values under the tree, bits of each byte from bit 0 up, the last
// byte filled with zero bits.
inline std::vector<uint8_t> codeBits(const std::vector<int>& values, const Tree& t) {
    std::vector<uint8_t> out;
    unsigned used = 8;
    for (int v : values) {
        for (unsigned i = 0; i < t.length[v]; ++i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            out.back() |= (uint8_t)(((t.code[v] >> i) & 1) << used++);
        }
    }
    return out;
}

inline void putWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back((uint8_t)w);
    out.push_back((uint8_t)(w >> 8));
}

// A whole squeezed file from values of the run-length layer; the end symbol is added.
inline std::vector<uint8_t> squeezeValues(std::vector<int> values, uint16_t checksum, const std::string& name,
                                          uint16_t magic = 0xFF76) {
    values.push_back(EndSymbol);
    Tree t = buildTree(values);
    std::vector<uint8_t> out;
    putWord(out, magic);
    putWord(out, checksum);
    for (char c : name) out.push_back((uint8_t)c);
    out.push_back(0);
    putWord(out, (uint16_t)t.nodes.size());
    for (const auto& n : t.nodes) {
        putWord(out, (uint16_t)n[0]);
        putWord(out, (uint16_t)n[1]);
    }
    std::vector<uint8_t> bits = codeBits(values, t);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

inline uint16_t checksum(const std::vector<uint8_t>& text) {
    uint16_t sum = 0;
    for (uint8_t b : text) sum = (uint16_t)(sum + b);
    return sum;
}

inline std::vector<uint8_t> squeeze(const std::vector<uint8_t>& text, const std::string& name,
                                    uint16_t magic = 0xFF76) {
    return squeezeValues(runLengthLayer(text), checksum(text), name, magic);
}

// Unsqueezes a whole file as the classic tools do (every byte kept, CR included) and checks
// the checksum. false with a reason when the file is not a sound squeezed file.
inline bool unsqueeze(const std::vector<uint8_t>& in, std::vector<uint8_t>& text, std::string& name, std::string& why) {
    size_t at = 0;
    auto word = [&](int& w) {
        if (at + 2 > in.size()) return false;
        w = (int16_t)(in[at] | (in[at + 1] << 8));
        at += 2;
        return true;
    };
    int magic, sum, count;
    if (!word(magic) || (magic != (int16_t)0xFF76 && magic != (int16_t)0xFF67)) {
        why = "not a squeezed file";
        return false;
    }
    if (!word(sum)) return why = "header cut short", false;
    name.clear();
    while (at < in.size() && in[at] != 0) name.push_back((char)in[at++]);
    if (at++ >= in.size() || !word(count)) return why = "header cut short", false;
    if (count < 0 || count > 256) return why = "bad node count", false;
    std::vector<std::array<int, 2>> nodes(std::max(count, 1), {-257, -257});
    for (int i = 0; i < count; ++i)
        if (!word(nodes[i][0]) || !word(nodes[i][1])) return why = "node table cut short", false;
    size_t bitAt = at * 8;
    auto symbol = [&]() -> int {
        int node = 0;
        for (int steps = 0; steps < 256; ++steps) {
            if (bitAt >= in.size() * 8) return -2;
            int bit = (in[bitAt >> 3] >> (bitAt & 7)) & 1;
            ++bitAt;
            int child = nodes[node][bit];
            if (child < 0) return -(child + 1);
            if (child >= count) return -3;
            node = child;
        }
        return -3;
    };
    text.clear();
    int last = -1;
    for (;;) {
        int v = symbol();
        if (v == EndSymbol) break;
        if (v < 0 || v > 255) return why = v == -2 ? "data cut short" : "damaged code tree", false;
        if (v != RunMarker) {
            text.push_back((uint8_t)(last = v));
            continue;
        }
        int n = symbol();
        if (n < 0 || n > 255) return why = "damaged run", false;
        if (n == 0) {
            text.push_back(RunMarker);
        } else {
            if (last < 0) return why = "run with nothing before it", false;
            for (int i = 1; i < n; ++i) text.push_back((uint8_t)last);
        }
    }
    if (checksum(text) != (uint16_t)sum) return why = "checksum mismatch", false;
    return true;
}

}  // namespace squeezer
