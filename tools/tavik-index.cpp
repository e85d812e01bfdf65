// tavik-index: shows the frame table and settings Tavik builds from a help file (author tool).
#include <stdio.h>
#include <string.h>
#include <string>
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "source/hyperfile_impl.h"
#include "source/shelf.h"
#include "startup/loader.h"
#include "program.h"
#include "tools/lib/cli.h"
#include "startup/startup.h"
#include "tools/lib/input.h"

static void printPosition(bool squeezed, FramePos p) {
    if (!squeezed) {
        printf("%10ld", (long)p);
        return;
    }
    // Offset of the next byte in the low 20 bits; above them bit index and pending repeats.
    int32_t state = p >> 20;
    printf("%08lX (byte %ld, bit %ld, repeat %ld)", (unsigned long)(uint32_t)p, (long)(p & 0xFFFFF), (long)(state & 7),
           (long)(state >> 3));
}

int main(int argc, char** argv) {
    static const char Usage[] =
        "usage: tavik-index FILE\n"
        "Prints the frames (number, position, name) and the settings and aliases that\n"
        "the file's .REMARK directives give, as Tavik sees them at start-up; for a\n"
        "shelf (a file with INCLUDE lines) its books too, and the book of each frame.\n"
        "Exit status 1 when FILE or a book cannot be read, 2 for a wrong command line.\n"
        "  --help     show this text\n"
        "  --version  show the version and the licence\n";
    if (answerStandardOption(argc, argv, "tavik-index", Usage)) return 0;
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        fputs(Usage, stderr);
        return 2;
    }
    std::string given = argv[1], error;
    ToolInput input;
    if (!input.open(given, error)) {
        fprintf(stderr, "tavik-index: %s\n", error.c_str());
        return 1;
    }
    std::string name = input.path();
    PcModel model;
    ModelCopy& copy = model.load(name);
    int16_t count = -1;
    bool squeezed = false, opened = false;
    model.entryPoint = [&] {
        SourceState& s = program().source;
        const char* failed = nullptr;
        LoadResult loaded = loadHelpFile(name.c_str(), &failed);
        if (s.sourceFile == nullptr) return;
        opened = true;
        squeezed = s.sourceFile->kind == HyperSqueezed;
        if (loaded != LoadResult::Loaded) {
            // The message TAVIK.COM would write: a book that does not load by its full name.
            writeLoadFailure(loaded, failed == name.c_str() ? given.c_str() : failed);
            dosExit(1);
        }
        count = s.frameCount;
    };
    int status = model.run(copy);
    fwrite(copy.out.data(), 1, copy.out.size(), stdout);
    fwrite(copy.err.data(), 1, copy.err.size(), stderr);
    if (!opened) {
        fprintf(stderr, "Cannot open file %s\n", given.c_str());  // TAVIK.COM's message, then why
        std::string why = helpFileRefusal(name);
        if (!why.empty()) fprintf(stderr, "tavik-index: %s: %s\n", given.c_str(), why.c_str());
        return 1;
    }
    Program& p = *copy.program;
    const SourceState& s = p.source;
    printf("%s: %s file, %d frame%s\n", given.c_str(), squeezed ? "squeezed" : "plain", s.frameCount,
           s.frameCount == 1 ? "" : "s");
    // A shelf: its books, then each frame with the book it is in, its position one in that file.
    const Shelf* shelf = count >= 0 ? s.shelf.get() : nullptr;  // a shelf that did not load: its table so far
    model.active = &p;
    for (int16_t k = 0; shelf != nullptr && k < shelf->count; ++k) {
        int16_t first = shelf->first[k], end = shelf->first[k + 1];
        printf("book %2d: %s, %s file, frames %d to %d", k, shelf->books[k].path.get(),
               shelf->books[k].file->kind == HyperSqueezed ? "squeezed" : "plain", first + 1, end);
        if (shelf->books[k].name != nullptr) printf(", named \"%s\"", shelf->books[k].name.get());
        printf("\n");
    }
    for (int16_t i = 0; i < s.frameCount; ++i) {
        printf("%5d  ", i + 1);
        if (shelf != nullptr) {
            int16_t book = bookOf(i);
            printf("%2d  ", book);
            printPosition(shelf->books[book].file->kind == HyperSqueezed, framePosition(s.frames[i]));
        } else {
            printPosition(squeezed, framePosition(s.frames[i]));
        }
        printf("  \"%s\"\n", s.frames[i].name.get());
    }
    model.active = nullptr;
    printf("automatic links:   %s\n", s.autoLinks ? "on (AUTO)" : "off");
    printf("resident memory:   %u paragraphs (%lu bytes)\n", s.residentParagraphs,
           (unsigned long)s.residentParagraphs * 16);
    printf("resident in:       %s\n",
           s.keepLow ? "conventional memory (LOW)" : "upper memory, else EMS pages, else conventional memory");
    unsigned char shown = (unsigned char)s.hotkey.displayChar;
    printf("hotkey:            Alt-%c, scan code %u (%02Xh)\n", shown >= 0x20 && shown < 0x7F ? shown : '?',
           s.hotkey.scanCode, s.hotkey.scanCode);
    // The aliases as the pop-up finds them, the latest ALIAS line first.
    for (const char* at = s.aliases; at != nullptr && at < s.aliases + s.aliasBytes; at += 3 + strlen(aliasWord(at)))
        printf("alias:             \"%s\" -> %d \"%s\"\n", aliasWord(at), aliasFrame(at) + 1,
               s.frames[aliasFrame(at)].name.get());
    // What indexing took from the heap: the file's buffers and state, every frame name, the aliases.
    model.active = &p;
    printf("heap used:         %u bytes\n", heapHighWater());
    model.active = nullptr;
    if (count < 0) return status != 0 ? status : 1;
    return status;
}
