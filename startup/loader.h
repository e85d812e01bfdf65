// Loading a help file: the probe open, the open for good as sourceFile, the frame index, the automatic-link index.
#pragma once
#include "source/frameindex.h"

// Opens name as a help file and closes it again: Loaded, or CannotOpen.
LoadResult probeHelpFile(const char* name);
// Opens name for good as sourceFile, indexes it with the books it includes and, when the file
// turns automatic links on, builds their index. sourceFile stays open whatever the index gave
// (the end of the run closes it); on CannotOpen it is null, or a book could not be opened and
// failed names it (else failed stays as it was).
LoadResult openHelpFile(const char* name, const char** failed = nullptr);
// The whole loading as TAVIK.COM runs it: probeHelpFile, then openHelpFile; once Loaded, the
// pop-up's memory is placed where going resident would put it, so that the viewer can run over
// the file at once. The start-up runs the two steps itself, with the search for a resident copy
// between them, and places that memory when it goes resident.
LoadResult loadHelpFile(const char* name, const char** failed = nullptr);
