// Link navigation: the highlight, the keys, and the choice of the next frame.
#include "platform/screen.h"
#include "source/frameindex.h"
#include "startup/program.h"
#include "viewer/viewer.h"

namespace {

void drawLink(const LinkEntry& link, uint8_t attribute) {
    placeCursor(link.column, link.row);
    setTextAttribute(attribute);
    writeText(link.name);
}

}  // namespace

int16_t navigateLinks(LinkTable& links) {
    const int16_t count = links.count;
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
        int16_t frame = p.viewer.currentFrame;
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
