// The link markup of a frame's text, "~F" name "~E": one rule for the display and the author tools.
#pragma once
#include <stdint.h>
#include "source/frameindex.h"
#include "source/shelf.h"
#include "viewer/viewer.h"

// Removes two characters at text; what follows moves up two places.
void removeTwoCharacters(char* text);

// Takes the markers out of line, left to right, as the display does, and calls
// sink(open, close, frame) for each "~F": the link text runs from offset open to close of the
// line as it then stands, and frame is the frame it names in any letter case (in the book of
// fromFrame first: findLinkTarget), or -1. A "~F" with no "~E" after it on the line gives
// close -1 and frame -1. Markup that names no
// frame is plain text, and the scan goes on inside it; after a link it goes on behind it. The
// scan ends when sink gives false (the line's later markers stay in).
template <class Sink>
void scanMarkup(char* line, int16_t fromFrame, Sink&& sink) {
    int16_t scan = 0;
    for (;;) {
        char* open = const_cast<char*>(findText(line + scan, "~F"));
        if (open == nullptr) return;
        scan = (int16_t)(open - line);
        removeTwoCharacters(open);
        char* close = const_cast<char*>(findText(open, "~E"));
        if (close == nullptr) {
            if (!sink(scan, (int16_t)-1, (int16_t)-1)) return;
            continue;
        }
        removeTwoCharacters(close);
        char kept = *close;
        *close = 0;
        int16_t frame = findLinkTarget(open, fromFrame);
        *close = kept;
        if (!sink(scan, (int16_t)(close - line), frame)) return;
        if (frame >= 0) scan = (int16_t)(close - line);
    }
}
