// TAVIK.COM's hand-written routines against their C++ bodies on random buffers and states (fastpath_test holds them to each other on its files too).
#include <random>
#include "source/hyperfile_impl.h"
#include "tests/platform/asm_twin.h"
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"

namespace {

// Bytes that the routines treat specially, often; the rest anything.
Bytes randomBytes(std::mt19937& rnd, size_t n) {
    static const uint8_t special[] = {'\n', '\n', '\r', '.', 0x1A, 0, ' '};
    Bytes b(n);
    for (uint8_t& c : b) {
        unsigned r = rnd() % 100;
        c = r < 12 ? special[rnd() % sizeof special] : r < 80 ? (uint8_t)('a' + rnd() % 26) : (uint8_t)rnd();
    }
    return b;
}

// Known answers of the DOS routines themselves, so that a check that compared nothing with
// nothing would show.
TEST(AsmTwin, TheDosRoutinesRunOutOfTheImage) {
    std::string fault;
    char line[LineBufferSize] = {};
    LineTake t = {line, 0, 0, 0};
    const std::string text = "\r.FRAME A\r\nrest";
    EXPECT_EQ(asmtwin::dosTakeLine(t, (const uint8_t*)text.data(), (uint16_t)text.size(), fault), 11) << fault;
    EXPECT_EQ(std::string(line, t.count), ".FRAME A\n");
    EXPECT_EQ((int)t.keep + t.complete, 2);
    const std::string lines = "one\ntwo\r\n.FRAME\n";
    EXPECT_EQ(asmtwin::dosSkipLines((const uint8_t*)lines.data(), (uint16_t)lines.size(), fault), 9) << fault;
    // "Gx" and "ir" pass; "GIr\ra" may hold "gira" (the reader drops the CR).
    const std::string sieved = "Gx\r\nir\nxGIr\ra\nzz\n";
    LineSieve s = {
        (const uint8_t*)sieved.data(), (const uint8_t*)sieved.data() + sieved.size(), "gira", 3, nullptr, nullptr};
    asmtwin::dosPassLines(s, fault);
    EXPECT_EQ(s.p - (const uint8_t*)sieved.data(), 7) << fault;
    EXPECT_EQ(s.lines, 5);
}

TEST(AsmTwin, TakeLineOnRandomBuffersAndStates) {
    asmtwin::Check twin;
    std::mt19937 rnd(23);
    unsigned calls = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = randomBytes(rnd, 1 + rnd() % (i % 10 == 0 ? 3000 : 600));
        char line[LineBufferSize];
        for (char& c : line) c = (char)rnd();
        LineTake t = {line, (uint16_t)(rnd() % 4 == 0 ? 0 : rnd() % LineTakeMax), (uint8_t)(rnd() % 2), 0};
        // As the readers do: runs of the buffer until the line is complete.
        const uint8_t* p = b.data();
        const uint8_t* end = p + b.size();
        while (p < end && !t.complete) {
            uint16_t run = (uint16_t)std::min<size_t>(end - p, 1 + rnd() % 400);
            p += takeLine(&t, p, run);
            ++calls;
        }
    }
    EXPECT_EQ(twin.calls(), calls);
}

TEST(AsmTwin, SkipLinesOnRandomBuffers) {
    asmtwin::Check twin;
    std::mt19937 rnd(29);
    for (int i = 0; i < 2000; ++i) {
        Bytes b = randomBytes(rnd, 1 + rnd() % 3000);
        // Mostly lines to pass over, a few long ones.
        for (uint8_t& c : b)
            if (c == '.' && rnd() % 4 != 0) c = 'x';
        (void)skipLines(b.data(), (uint16_t)b.size());
    }
    EXPECT_EQ(twin.calls(), 2000u);
}

// Texts of one to a few characters, letters and not, against lines that hold them often, in
// either case, cut by CRs and link markers, with leading CRs, dots and long lines.
TEST(AsmTwin, PassLinesOnRandomLinesAndTexts) {
    asmtwin::Check twin;
    std::mt19937 rnd(41);
    static const char pieces[] = "abAB~.\r\n x";
    for (int i = 0; i < 3000; ++i) {
        char text[8];
        size_t length = 1 + rnd() % 6;
        for (size_t k = 0; k < length; ++k) text[k] = "abAB~.x1"[rnd() % 8];
        text[length] = 0;
        Bytes b;
        for (size_t n = 1 + rnd() % (i % 10 == 0 ? 3000 : 400); b.size() < n;) {
            unsigned r = rnd() % 100;
            if (r < 2)
                b.insert(b.end(), 200 + rnd() % 100, 'y');  // a line too long to pass
            else
                b.push_back(r < 40 ? (uint8_t)pieces[rnd() % (sizeof pieces - 1)] : (uint8_t)('c' + rnd() % 20));
        }
        LineSieve s = {b.data(), b.data() + b.size(), text, (uint16_t)(rnd() % 100), nullptr, nullptr, -1};
        // As the reader does: on from where the last call stopped, past the line that stopped it,
        // the place found kept; now and then the bytes are new ones.
        while (s.p < s.end) {
            if (rnd() % 8 == 0) s.hit = nullptr;
            passLines(&s);
            const uint8_t* lf = (const uint8_t*)memchr(s.p, '\n', (size_t)(s.end - s.p));
            s.p = lf != nullptr ? lf + 1 : s.end;
        }
    }
    EXPECT_GT(twin.calls(), 3000u);
}

class AsmTwinSqueezed : public SourceTest {
protected:
    // A squeezed file of random text: its decoding state as opened, and its coded bytes.
    HyperFile* open(std::mt19937& rnd, Bytes& coded) {
        std::string text;
        size_t n = 200 + rnd() % 6000;
        bool skewed = rnd() % 3 == 0;  // rare bytes with codes longer than 8 bits
        std::geometric_distribution<int> skew(0.2);
        while (text.size() < n) {
            unsigned r = rnd() % 100;
            if (skewed)
                text += (char)(skew(rnd) % 256);
            else
                text += r < 5 ? '\n' : r < 7 ? '\r' : r < 9 ? '.' : r < 10 ? (char)0x90 : (char)('a' + rnd() % 26);
        }
        Bytes file = squeezer::squeeze(bytesOf(text), "R.HLP");
        HyperFile* f = hyperOpen(write("r.hqp", file).c_str());
        if (f == nullptr || f->kind != HyperSqueezed) return nullptr;
        coded.assign(file.begin() + (f->squeeze->dataStart & 0xFFFFF), file.end());
        return f;
    }
};

// The start-up's loop from random places of the coded bits: any bit of a Huffman stream starts
// a valid code, so each run decodes until one of its stops, the line at a '.' or not.
TEST_F(AsmTwinSqueezed, TableRunFromRandomBitPositions) {
    asmtwin::Check twin;
    std::mt19937 rnd(31);
    unsigned calls = 0;
    for (int file = 0; file < 40; ++file) {
        Bytes coded;
        HyperFile* f = open(rnd, coded);
        ASSERT_NE(f, nullptr);
        SqueezeState& s = *f->squeeze;
        uint16_t table[TableEntries];
        buildLookup(s, table);  // the tree's own room when it has one, else this
        for (int i = 0; i < 100 && coded.size() > 8; ++i) {
            char out[LineBufferSize];
            for (char& c : out) c = (rnd() % 2) ? '.' : (char)('a' + rnd() % 26);
            size_t at = rnd() % (coded.size() - 4);
            TableRun run;
            run.in = coded.data() + at;
            run.inEnd = run.in + std::min<size_t>(coded.size() - at, 4 + rnd() % 600);
            run.out = out + rnd() % 200;
            run.outEnd = out + (LineBufferSize - 1);
            run.line = rnd() % 3 == 0 ? "." : out;
            run.table = s.cursor.lookup;
            run.count = (uint8_t)(rnd() % 8);
            run.bits = (uint32_t)rnd() & ((1u << run.count) - 1);
            run.last = (uint8_t)rnd();
            run.escape = rnd() % 4 == 0 ? (uint8_t)rnd() : 0x90;
            run.nodes = s.nodes[0];
            (void)tableRun(run);
            ++calls;
        }
        endLookupLoan(s, table);
        hyperClose(f);
    }
    EXPECT_EQ(twin.calls(), calls);
}

// The pop-up's loop after seeks to random bits of the coded data (fastpath_test seeks to the
// positions of lines only), and on to the end.
TEST_F(AsmTwinSqueezed, TableReadLineAfterRandomSeeks) {
    asmtwin::Check twin;
    std::mt19937 rnd(37);
    for (int file = 0; file < 40; ++file) {
        Bytes coded;
        HyperFile* f = open(rnd, coded);
        ASSERT_NE(f, nullptr);
        int32_t start = f->squeeze->dataStart & 0xFFFFF;
        char line[LineBufferSize];
        for (int i = 0; i < 30; ++i) {
            FramePos p = (FramePos)(start + 1 + rnd() % coded.size()) | (FramePos)(rnd() % 8) << 20;
            ASSERT_EQ(hyperSeek(f, p), 0);
            for (int k = 0; k < 3 && hyperReadLine(line, f) != nullptr; ++k) {}
        }
        while (hyperReadLine(line, f) != nullptr) {}
        hyperClose(f);
    }
    EXPECT_GT(twin.calls(), 40u * 30u);
}

}  // namespace
