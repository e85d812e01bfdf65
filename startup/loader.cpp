// Loading a help file: the steps the start-up and the host tools share, each outcome given back.
#include "startup/loader.h"
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "resident/resident.h"
#include "source/hyperfile.h"
#include "viewer/viewer.h"
#include "program.h"

StartupOnly LoadResult probeHelpFile(const char* name) {
    HyperFile* probe = hyperOpen(name);
    if (probe == nullptr) return LoadResult::CannotOpen;
    (void)hyperClose(probe);
    return LoadResult::Loaded;
}

StartupOnly LoadResult openHelpFile(const char* name, const char** failed) {
    SourceState& s = program().source;
    void* mark = heapNextFree();
    LoadResult indexed;
    for (;;) {
        s.sourceFile = hyperOpen(name);
        if (s.sourceFile == nullptr) return LoadResult::CannotOpen;
        indexed = buildFrameIndex(name, failed);
        if (indexed != LoadResult::ShelfWanted) break;
        // The file includes others: all of its index goes, the shelf's code comes into the
        // heap's first bytes, and the file is indexed again from its first line. Only the lines
        // before its first INCLUDE are read twice.
        (void)hyperClose(s.sourceFile);
        s.frameCount = 0;  // the settings read meanwhile are set again, to the same values
        if (!loadShelfCode(mark)) return LoadResult::OutOfMemory;
        s.shelfLoaded = 1;
    }
    if (indexed != LoadResult::Loaded) return indexed;
    (void)heapTakeSpare();                   // a file alone: the shelf's code is no longer needed
    if (s.autoLinks != 0) buildLinkIndex();  // the pop-up allocates nothing
    buildNameOrder();                        // nor does its index (F2)
    return LoadResult::Loaded;
}

StartupOnly LoadResult loadHelpFile(const char* name, const char** failed) {
    if (failed != nullptr) *failed = name;
    LoadResult probed = probeHelpFile(name);
    LoadResult loaded = probed != LoadResult::Loaded ? probed : openHelpFile(name, failed);
    // Where going resident would put the pop-up memory, for a program that runs the viewer
    // without going resident.
    if (loaded == LoadResult::Loaded)
        placePopupMemory(popupStackTopAt(program().source.residentParagraphs), PopupStackBytes);
    return loaded;
}
