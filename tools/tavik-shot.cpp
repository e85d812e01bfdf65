// tavik-shot: a picture of a frame as the pop-up shows it on the DOS screen, as a PNG.
#include <stdio.h>
#include <string.h>
#include <string>
#include "tools/lib/cli.h"
#include "tools/lib/input.h"
#include "tools/lib/picture.h"
#include "tools/lib/popuprun.h"

static const std::string Usage =
    std::string(
        "usage: tavik-shot FILE FRAME -o OUT.png [--font FONT.psf[.gz]] [--cells OUT.BIN]\n"
        "Shows FRAME (a frame name, or its number from 1) of the help file FILE as the pop-up\n"
        "opens on it, and draws the 80x25 text screen with an 8x16 code page 437 font.\n"
        "--cells also writes the 4000 bytes of the text page (character, attribute).\n"
        "Exit status 1 when a file cannot be read or written or FRAME is not in FILE,\n"
        "2 for a wrong command line.\n"
        "The default font is ") +
    DefaultConsoleFont +
    ".\n"
    "  --help     show this text\n"
    "  --version  show the version and the licence\n";

static int usage() {
    fputs(Usage.c_str(), stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (answerStandardOption(argc, argv, "tavik-shot", Usage.c_str())) return 0;
    std::string file, frame, out, cells, fontPath = DefaultConsoleFont;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-o" || a == "--font" || a == "--cells") && i + 1 < argc) {
            (a == "-o" ? out : a == "--font" ? fontPath : cells) = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else if (positional++ == 0) {
            file = a;
        } else if (positional == 2) {
            frame = a;
        } else {
            return usage();
        }
    }
    if (positional != 2 || (out.empty() && cells.empty())) return usage();

    for (const std::string* written : {&out, &cells})
        if (!written->empty() && sameFile(file, *written)) {
            fprintf(stderr, "tavik-shot: %s is the help file itself; give another output name\n", written->c_str());
            return 1;
        }
    ScreenCellsCopy screen;
    std::string error;
    ToolInput input;
    if (!input.open(file, error)) {
        fprintf(stderr, "tavik-shot: %s\n", error.c_str());
        return 1;
    }
    if (!shootFrame(input.path(), frame, screen, error)) {
        if (size_t at = error.find(input.path()); at != std::string::npos && input.path() != file)
            error.replace(at, input.path().size(), file);  // the name given, not the pipe's copy
        fprintf(stderr, "tavik-shot: %s\n", error.c_str());
        return 1;
    }
    if (!cells.empty()) {
        FILE* f = fopen(cells.c_str(), "wb");
        bool written = f != nullptr && fwrite(screen.bytes, 1, sizeof screen.bytes, f) == sizeof screen.bytes;
        if (f != nullptr && fclose(f) != 0) written = false;
        if (!written) {
            fprintf(stderr, "tavik-shot: cannot write %s\n", cells.c_str());
            return 1;
        }
    }
    if (!out.empty()) {
        CellFont font;
        if (!loadCellFont(fontPath, font, error) || !writeScreenPng(out, renderScreen(screen, font), error)) {
            fprintf(stderr, "tavik-shot: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
