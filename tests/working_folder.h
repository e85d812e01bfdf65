// A test fixture whose tests run in a folder of their own, the model DOS's working directory.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

class WorkingFolderTest : public ::testing::Test {
protected:
    explicit WorkingFolderTest(const char* prefix) : prefix(prefix) {}
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string prefix;
    std::filesystem::path dir, saved;
};
