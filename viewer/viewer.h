// The pop-up viewer: frame display, link navigation and the pop-up run.
#pragma once
#include <stdint.h>

constexpr int16_t MaxLinks = 1024;
constexpr int16_t HistorySlots = 100;

struct LinkEntry {
    int16_t row;     // 1-based screen row
    int16_t column;  // 1-based screen column of the first character
    const char* name;  // FrameEntry.name of the linked frame, not a copy
};

struct LinkTable {
    int16_t count;
    LinkEntry entries[MaxLinks];
};

struct History {
    int16_t count = 0;
    int16_t slots[HistorySlots] = {};
};

struct ViewerState {
    History history;
    uint8_t screenSave[80 * 25 * 2] = {};
};

int16_t showFrame(const char* name);
int16_t navigateLinks(LinkTable& links, int16_t count);
void runPopup();
int16_t pickFrame(int16_t column, int16_t row);
const char* containsIgnoreCase(const char* text, const char* word);
