// Decoder benchmark: Tavik's squeezed-file reader against unar on the same 900 KB file.
#include <linux/perf_event.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "source/hyperfile.h"
#include "program.h"
#include "tools/squeezer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads the whole squeezed file line by line, as the pop-up reads a frame; the bytes given.
static size_t decodeAll(const std::string& path) {
    auto model = std::make_unique<PcModel>();
    ModelCopy& copy = model->load("");
    model->active = copy.program.get();
    HyperFile* f = hyperOpen(path.c_str());
    if (!f) return 0;
    char line[LineBufferSize];
    size_t bytes = 0;
    while (hyperReadLine(line, f)) bytes += strlen(line);
    hyperClose(f);
    model->active = nullptr;
    return bytes;
}

// User-mode instructions retired by this process while body runs, or -1 without a counter.
template <class F>
static long long countInstructions(F body) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    int fd = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) return -1;
    ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    body();
    ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    long long n = -1;
    if (read(fd, &n, sizeof n) != sizeof n) n = -1;
    close(fd);
    return n;
}

// Without a hardware counter: the whole decode under callgrind, its instruction total.
static long long callgrindInstructions(const char* self, const std::string& path, const fs::path& dir) {
    if (system("command -v valgrind >/dev/null 2>&1") != 0) return -1;
    std::string out = (dir / "callgrind.out").string();
    std::string cmd = "valgrind --tool=callgrind --callgrind-out-file='" + out + "' '" + self + "' --decode-only '" +
                      path + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return -1;
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("summary:", 0) == 0 || l.rfind("totals:", 0) == 0) return atoll(l.c_str() + l.find(':') + 1);
    return -1;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--decode-only") == 0) {
        printf("%zu\n", decodeAll(argv[2]));
        return 0;
    }
    std::string sample = argc > 1 ? argv[1] : TAVIK_SOURCE_DIR "/samples/TAVIK.HLP";
    std::ifstream in(sample, std::ios::binary);
    std::vector<uint8_t> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (one.empty()) {
        fprintf(stderr, "cannot read %s\n", sample.c_str());
        return 1;
    }
    std::vector<uint8_t> text;
    while (text.size() + one.size() <= 900000) text.insert(text.end(), one.begin(), one.end());
    std::vector<uint8_t> sq = squeezer::squeeze(text, "BENCH.TXT");
    while (sq.size() % 128 != 0) sq.push_back(0x1A);  // unar wants the old record padding

    fs::path dir = fs::temp_directory_path() / ("tavik-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "BENCH.SQZ").string();
    std::ofstream(path, std::ios::binary).write((const char*)sq.data(), (std::streamsize)sq.size());
    printf("text %zu bytes, squeezed %zu bytes (%s repeated)\n", text.size(), sq.size(), sample.c_str());

    const int runs = 5;
    double tavikBest = 1e9;
    size_t decoded = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        decoded = decodeAll(path);
        tavikBest = std::min(tavikBest, seconds(Clock::now() - t0));
    }
    double tavikRate = decoded / tavikBest / 1e6;
    printf("tavik: %zu bytes in %.4f s, %.1f MB/s (best of %d)\n", decoded, tavikBest, tavikRate, runs);

    double unarBest = -1;
    if (system("command -v unar >/dev/null 2>&1") == 0) {
        std::string cmd = "unar -q -f -o '" + (dir / "unar").string() + "' '" + path + "' >/dev/null 2>&1";
        for (int i = 0; i < runs; ++i) {
            auto t0 = Clock::now();
            if (system(cmd.c_str()) != 0) break;
            double s = seconds(Clock::now() - t0);
            if (unarBest < 0 || s < unarBest) unarBest = s;
        }
    }
    if (unarBest > 0) {
        double unarRate = text.size() / unarBest / 1e6;
        printf("unar:  %zu bytes in %.4f s, %.1f MB/s (best of %d, a process each)\n", text.size(), unarBest, unarRate,
               runs);
        printf("ratio: tavik/unar %.2f\n", tavikRate / unarRate);
    } else {
        printf("unar:  not available\n");
    }

    long long n = countInstructions([&] { decoded = decodeAll(path); });
    const char* how = "hardware counter";
    if (n < 0) {
        n = callgrindInstructions(argv[0], path, dir);
        how = "callgrind, whole decode run";
    }
    if (n > 0 && decoded > 0)
        printf("instructions per decoded byte: %.1f (%s)\n", (double)n / (double)decoded, how);
    else
        printf("instructions per decoded byte: no counter (perf events and valgrind unavailable)\n");
    fs::remove_all(dir);
    return 0;
}
