// Test fixture of the hypertext source: a PC model with one copy of the program, temporary files.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "program.h"
#include "tools/squeezer.h"

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SourceTest : public ::testing::Test {
protected:
    PcModel model;
    ModelCopy* copy = nullptr;
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/tavik-src-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        copy = &model.load("");
        model.active = copy->program.get();
    }
    void TearDown() override {
        model.active = nullptr;
        std::filesystem::remove_all(dir);
    }

    Program& prog() { return *copy->program; }

    std::string write(const std::string& name, const Bytes& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        return path;
    }
    std::string write(const std::string& name, const std::string& text) { return write(name, bytesOf(text)); }

    // A line as delivered, up to its NUL.
    static std::string lineOf(const char* buf) { return std::string(buf); }

    // Every line to the end; the reads after the end give none as well.
    static std::vector<std::string> readAll(HyperFile* f, size_t limit = 100000) {
        std::vector<std::string> lines;
        char buf[LineBufferSize];
        while (lines.size() < limit && hyperReadLine(buf, f) != nullptr) lines.push_back(buf);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hyperReadLine(buf, f), nullptr);
        return lines;
    }

    std::vector<std::string> linesOfFile(const std::string& path) {
        HyperFile* f = hyperOpen(path.c_str());
        EXPECT_NE(f, nullptr) << path;
        if (f == nullptr) return {};
        std::vector<std::string> lines = readAll(f);
        EXPECT_EQ(hyperClose(f), 0);
        return lines;
    }

    // For every line: tell, read on to the end, seek back, read on again; both the same.
    void expectPositionsRoundTrip(const std::string& path) {
        HyperFile* f = hyperOpen(path.c_str());
        ASSERT_NE(f, nullptr);
        std::vector<std::string> all = readAll(f);
        hyperRewind(f);
        char buf[LineBufferSize];
        for (size_t i = 0; i <= all.size(); ++i) {
            FramePos p = hyperTell(f);
            std::vector<std::string> rest = readAll(f);
            EXPECT_EQ(rest, std::vector<std::string>(all.begin() + (long)i, all.end())) << "line " << i;
            ASSERT_EQ(hyperSeek(f, p), 0);
            EXPECT_EQ(readAll(f), rest) << "after seeking back to line " << i;
            ASSERT_EQ(hyperSeek(f, p), 0);
            if (i < all.size()) { ASSERT_NE(hyperReadLine(buf, f), nullptr); }
        }
        hyperClose(f);
    }
};

class IndexedTest : public SourceTest {
protected:
    // Indexes the text as the start-up does, as a plain file or a squeezed one.
    SourceState& index(const std::string& text, bool squeezed = false) {
        std::string path = squeezed ? write("i.hqp", squeezer::squeeze(bytesOf(text), "I.HLP")) : write("i.hlp", text);
        SourceState& s = prog().source;
        s.sourceFile = hyperOpen(path.c_str());
        EXPECT_NE(s.sourceFile, nullptr);
        if (s.sourceFile) { EXPECT_EQ(buildFrameIndex(), LoadResult::Loaded); }
        return s;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int16_t i = 0; i < prog().source.frameCount; ++i) out.push_back(prog().source.frames[i].name.get());
        return out;
    }
};
