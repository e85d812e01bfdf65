// Start-up-only marks, host body: the PC model keeps no resident image, so the marks change nothing.
#pragma once

#define StartupOnly
#define StartupOnlyText
#define StartupFirst
#define StartupFirstText
#define ShelfOnly
#define ShelfOnlyText
#define ShelfStartupOnly
#define ShelfStartupOnlyText
