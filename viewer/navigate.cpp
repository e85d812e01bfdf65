// Link navigation: the highlight, the keys, and the choice of the next frame.
#include "platform/screen.h"
#include "source/frameindex.h"
#include "startup/program.h"
#include "viewer/viewer.h"

namespace {

constexpr uint8_t TextAttribute = 0x07;
constexpr uint8_t LinkAttribute = 0x0F;
constexpr uint8_t HighlightAttribute = 0x70;

enum : KeyCode {
    KeyTab = 0x09,
    KeyCtrlEnter = 0x0A,
    KeyEnter = 0x0D,
    KeyEsc = 0x1B,
    KeyShiftTab = 0x8F,  // scan code 0Fh
    KeyF3 = 0xBD,        // scan code 3Dh
    KeyF10 = 0xC4,       // scan code 44h
    KeyHome = 0xC7,      // scan code 47h
    KeyUp = 0xC8,        // scan code 48h
    KeyPgUp = 0xC9,      // scan code 49h
    KeyLeft = 0xCB,      // scan code 4Bh
    KeyRight = 0xCD,     // scan code 4Dh
    KeyDown = 0xD0,      // scan code 50h
    KeyPgDn = 0xD1,      // scan code 51h
};

void drawLink(const LinkEntry& link, uint8_t attribute) {
    placeCursor(link.column, link.row);
    setTextAttribute(attribute);
    writeText(link.name);
}

}  // namespace

int16_t navigateLinks(LinkTable& links, int16_t count) {
    Program& p = program();
    History& history = p.viewer.history;
    int16_t current = 0, step = 0, chosen = -1;
    for (;;) {
        current = (int16_t)(current + step);
        if (current < 0) current = (int16_t)(count - 1);
        if (current >= count) current = 0;
        step = 0;
        if (count > 0) drawLink(links.entries[current], HighlightAttribute);

        KeyCode key = readKey();
        int16_t frame = p.startup.currentFrame;
        switch (key) {
        case KeyTab:
        case KeyRight:
            step = 1;
            break;
        case KeyShiftTab:
        case KeyLeft:
            step = -1;
            break;
        case KeyUp:
            step = (int16_t)-current;
            break;
        case KeyDown:
            step = (int16_t)(count - 1 - current);
            break;
        case KeyEnter:
        case KeyCtrlEnter:
            if (count > 0) chosen = current;
            break;
        case KeyEsc:
        case KeyF10:
            setTextAttribute(TextAttribute);
            return -1;
        case KeyHome:
            // Home begins the way again from frame 0.
            history.count = 0;
            history.slots[0] = 0;
            setTextAttribute(LinkAttribute);
            return 0;
        case KeyPgUp:
            if (frame != 0) {
                setTextAttribute(LinkAttribute);
                return (int16_t)(frame - 1);
            }
            break;
        case KeyPgDn:
            if (frame < p.source.frameCount - 1) {
                setTextAttribute(LinkAttribute);
                return (int16_t)(frame + 1);
            }
            break;
        case KeyF3:
            if (history.count != 0) {
                --history.count;
                int16_t target = history.slots[history.count];
                if (history.count > 0) --history.count;
                setTextAttribute(LinkAttribute);
                return target;
            }
            break;
        default:
            if (isLetterChar(key)) {
                // Only the links behind the current one are searched; failing that, the first.
                uint8_t letter = (uint8_t)(key & ~0x20);
                step = (int16_t)-current;
                for (int16_t j = (int16_t)(current + 1); j < count; ++j) {
                    if (((uint8_t)links.entries[j].name[0] & ~0x20) == letter) {
                        step = (int16_t)(j - current);
                        break;
                    }
                }
            }
            break;
        }

        if (count > 0) drawLink(links.entries[current], LinkAttribute);
        if (chosen >= 0) return findFrameNoCase(links.entries[chosen].name);
    }
}
