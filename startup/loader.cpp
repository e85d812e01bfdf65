// Loading a help file: the steps the start-up and the host tools share, each outcome given back.
#include "startup/loader.h"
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

StartupOnly LoadResult openHelpFile(const char* name) {
    SourceState& s = program().source;
    s.sourceFile = hyperOpen(name);
    if (s.sourceFile == nullptr) return LoadResult::CannotOpen;
    LoadResult indexed = buildFrameIndex();
    if (indexed != LoadResult::Loaded) return indexed;
    if (s.autoLinks != 0) buildLinkIndex();  // the pop-up allocates nothing
    buildNameOrder();                        // nor does its index (F2)
    return LoadResult::Loaded;
}

StartupOnly LoadResult loadHelpFile(const char* name) {
    LoadResult probed = probeHelpFile(name);
    LoadResult loaded = probed != LoadResult::Loaded ? probed : openHelpFile(name);
    // Where going resident would put the pop-up memory, for a program that runs the viewer
    // without going resident.
    if (loaded == LoadResult::Loaded) placePopupMemory(popupStackTopAt(program().source.residentParagraphs));
    return loaded;
}
