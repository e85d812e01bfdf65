// The foreground screen over which the pop-up checks open: the same cells in DOSBox and the model.
#pragma once
#include "platform/screen.h"

// A DOS prompt after a command, with the cursor on the blank behind the word "copy".
inline void preparePopupScene() {
    setTextAttribute(0x07);
    clearScreen();
    placeCursor(1, 1);
    writeText("C>dir /w\r\n");
    setTextAttribute(0x1E);
    writeText(" Volume in drive C has no label \r\n");
    setTextAttribute(0x07);
    writeText("C>copy");
}
