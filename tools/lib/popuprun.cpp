// The pop-up on the PC model for the tools: the viewer's own code, the user played at INT 28h.
#include "tools/lib/popuprun.h"
#include <stdlib.h>
#include <string.h>
#include "platform/host/pcmodel.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "startup/loader.h"
#include "program.h"
#include "startup/startup.h"
#include "tools/lib/input.h"
#include "tools/lib/modelrun.h"
#include "viewer/viewer.h"

namespace {

// Segment for the tool's own routine in the model, in the upper memory area, clear of DOS, the BIOS and the copies.
constexpr uint16_t ToolCodeSegment = 0xD000;
constexpr uint8_t EscScan = 0x01;

void copyScreen(PcModel& m, ScreenCellsCopy& screen) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            unsigned i = ((row - 1) * 80 + column - 1) * 2;
            screen.bytes[i] = m.cellChar(column, row);
            screen.bytes[i + 1] = m.cellAttr(column, row);
        }
}

// readKey raises INT 28h, the DOS idle call, each time it finds no key waiting: that is the
// moment a user looks at the screen and types. The tool's routine there puts the next key
// into the BIOS keyboard buffer, which INT 16h then hands to readKey.
void playUserAtIdle(PcModel& m, const KeyWaitHandler& onKeyWait) {
    FarPtr routine = m.addRoutine(ToolCodeSegment, [&m, onKeyWait](Regs&) {
        ScreenCellsCopy screen;
        copyScreen(m, screen);
        BiosKey key{0x1B, EscScan};
        if (!onKeyWait(screen, key)) key = BiosKey{0x1B, EscScan};
        m.queueKey(key.ascii, key.scan);
    });
    m.setVector(0x28, routine);
}

// The help file loaded as TAVIK.COM loads it, then the screen set up.
bool openAndIndex(const std::string& path, PopupRunResult& result) {
    Program& p = program();
    const char* failed = nullptr;
    LoadResult loaded = loadHelpFile(path.c_str(), &failed);
    if (p.source.sourceFile == nullptr) return false;
    result.opened = true;
    if (loaded != LoadResult::Loaded) {
        writeLoadFailure(loaded, failed);  // the message TAVIK.COM would write (a book's full name)
        return false;
    }
    result.indexed = true;
    result.frameCount = p.source.frameCount;
    p.viewer.currentFrame = 0;
    screenInit();
    return true;
}

int16_t frameByNameOrNumber(const std::string& text) {
    if (FrameEntry* e = findFrameExact(text.c_str())) return (int16_t)(e - program().source.frames);
    int16_t k = findFrameNoCase(text.c_str());
    if (k >= 0) return k;
    char* end = nullptr;
    long n = strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == 0 && n >= 1 && n <= program().source.frameCount) return (int16_t)(n - 1);
    return -1;
}

}  // namespace

PopupRunResult runPopupOnFile(const std::string& path, const std::string& word, const KeyWaitHandler& onKeyWait) {
    PopupRunResult result;
    ToolMachine machine;
    PcModel& m = machine.model();
    machine.run([&] {
        if (!openAndIndex(path, result)) return;
        // The DOS prompt with the word just typed; the cursor stands right behind it.
        m.putText(1, 1, "C:\\>" + word);
        m.setCursor((int)(5 + word.size()), 1);
        playUserAtIdle(m, onKeyWait);
        runPopup();
    });
    result.messages = machine.out() + machine.err();
    return result;
}

bool shootFrame(const std::string& path, const std::string& frame, ScreenCellsCopy& screen, std::string& error) {
    PopupRunResult result;
    ToolMachine machine;
    PcModel& m = machine.model();
    bool shot = false;
    int16_t index = -1;
    machine.run([&] {
        if (!openAndIndex(path, result)) return;
        index = frameByNameOrNumber(frame);
        if (index < 0) return;
        Program& p = program();
        playUserAtIdle(m, [&](const ScreenCellsCopy& s, BiosKey&) {
            if (!shot) screen = s;
            shot = true;
            return false;
        });
        // As runPopup opens on a frame: shape 0x0E00, no history yet.
        setCursorShape(0x0E00);
        p.viewer.history->count = 0;
        p.viewer.currentFrame = index;
        if (showFrame(index) == 0) (void)navigateLinks(*p.viewer.links);
    });
    if (!result.opened) {
        std::string why = helpFileRefusal(path);
        error = "cannot open " + path +
                " as a help file: " + (why.empty() ? "TAVIK.COM's file access cannot open it" : why);
    } else if (!result.indexed)
        error = "the file does not load: " + machine.out() + machine.err();
    else if (index < 0)
        error = "no frame " + frame + " in " + path;
    else if (!shot)
        error = "the frame was not shown";
    return shot;
}
