// Link navigation: the highlight, the keys, and the choice of the next frame.
#include <string.h>
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/shelf.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// A link in its attribute, and over it the search match it may hold.
void drawLink(const LinkEntry& link, uint8_t attribute) {
    placeCursor(link.column, link.row());
    setTextAttribute(attribute);
    writeText(linkName(link));
    paintMatch();
}

}  // namespace

const char* linkName(const LinkEntry& link) { return program().source.frames[link.frame()].name; }

int16_t linkAt(const LinkTable& links, uint8_t column, uint8_t row) {
    for (int16_t k = 0; k < links.count; ++k) {
        const LinkEntry& link = links.entries[k];
        uint16_t at = (uint16_t)((row - link.row()) * ScreenColumns + column - link.column);
        if (at < strlen(linkName(link))) return k;
    }
    return -1;
}

int16_t navigateLinks(LinkTable& links) {
    // No result yet: the keys go on.
    constexpr int16_t Stay = -3;
    const int16_t count = links.count;
    Program& p = program();
    ViewerState& v = p.viewer;
    History& history = *v.history;
    int16_t current = v.firstLink, step = 0, chosen = -1;
    v.firstLink = 0;
    for (;;) {
        current = (int16_t)(current + step);
        if (current < 0) current = (int16_t)(count - 1);
        if (current >= count) current = 0;
        step = 0;
        if (count > 0) drawLink(links.entries[current], HighlightAttribute);

        KeyCode key = readKey();
        // The wheel turns the pages of a long frame, and past its last or first page goes on to
        // the next or the previous frame.
        if (key == KeyWheelDown) key = v.page + 1 < v.pages ? KeySpace : KeyPgDn;
        if (key == KeyWheelUp) key = v.page > 0 ? KeyBackspace : KeyPgUp;
        int16_t frame = p.viewer.currentFrame;
        int16_t result = Stay;
        switch (key) {
        case KeyTab:
        case KeyRight: step = 1; break;
        case KeyShiftTab:
        case KeyLeft: step = -1; break;
        case KeyUp: step = (int16_t)-current; break;
        case KeyDown: step = (int16_t)(count - 1 - current); break;
        case KeyEnter:
        case KeyCtrlEnter:
            if (count > 0) chosen = current;
            break;
        case KeyMouseClick:
            // A click on a link follows it; elsewhere it does nothing.
            chosen = linkAt(links, platformState().mouse.column, platformState().mouse.row);
            break;
        case KeyEsc:
        case KeyF10: result = -1; break;
        case KeyHome:
            // Home begins the way again from frame 0.
            history.count = 0;
            history.slots[0] = 0;
            result = 0;
            break;
        case KeyPgUp:
            if (frame != 0) result = (int16_t)(frame - 1);
            break;
        case KeyPgDn:
            if (frame < p.source.frameCount - 1) result = (int16_t)(frame + 1);
            break;
        case KeyMouseBack:
        case KeyF3:
            if (history.count != 0) {
                --history.count;
                result = history.slots[history.count];
                if (history.count > 0) --history.count;
            }
            break;
        case KeySpace:
        case KeyCtrlPgDn:
            // The next or the previous page of a frame longer than a screen.
            if (v.page + 1 < v.pages) {
                ++v.page;
                result = ShowAgain;
            }
            break;
        case KeyBackspace:
        case KeyCtrlPgUp:
            if (v.page > 0) {
                --v.page;
                result = ShowAgain;
            }
            break;
        case KeyF1:
            showKeys();
            result = ShowAgain;
            break;
        case KeyF2: result = runIndex(); break;
        case KeyF5:
            markBegin(links, current);
            v.firstLink = current;
            result = ShowAgain;
            break;
        case KeyF4:
        case KeySlash:
            // Nothing found (or cancelled): the keys go on over the same frame.
            result = runSearch();
            if (result < 0) result = Stay;
            break;
        default:
            if (isLetterChar(key)) {
                // Only the links behind the current one are searched; failing that, the first.
                uint8_t letter = (uint8_t)(key & ~0x20);
                step = (int16_t)-current;
                for (int16_t j = (int16_t)(current + 1); j < count; ++j) {
                    if (((uint8_t)linkName(links.entries[j])[0] & ~0x20) == letter) {
                        step = (int16_t)(j - current);
                        break;
                    }
                }
            }
            break;
        }
        if (result == ShowAgain && (key == KeyF1 || key == KeyF2)) {
            // Back from the keys or the index: the frame again as it was, on the same page with
            // the same link current and the search match, if one was shown.
            v.firstLink = current;
            if (v.matchRow != 0) v.pendingMatch = KeepMatch;
        }
        if (result != Stay) {
            setTextAttribute(result == -1 ? TextAttribute : LinkAttribute);
            return result;
        }

        if (count > 0) drawLink(links.entries[current], LinkAttribute);
        // The link's name names the frame it was drawn for, as it is resolved from this frame.
        if (chosen >= 0) return linkedFrame(p.source, findLinkTarget(linkName(links.entries[chosen]), v.currentFrame));
    }
}
