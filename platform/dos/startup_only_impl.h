// Start-up-only marks, DOS body: sections that tavik.ld runs above the heap and leaves out of the resident memory.
#pragma once

#define StartupOnly [[gnu::section(".startup_only.text")]]
#define StartupOnlyText [[gnu::section(".startup_only.rodata")]]
#define StartupFirst [[gnu::section(".startup_first.text")]]
#define StartupFirstText [[gnu::section(".startup_first.rodata")]]
// Never inlined: code inlined into a caller would leave the section with it.
#define ShelfOnly [[gnu::section(".shelf_only.text"), gnu::noinline]]
#define ShelfOnlyText [[gnu::section(".shelf_only.rodata")]]
#define ShelfStartupOnly [[gnu::section(".shelf_startup.text"), gnu::noinline]]
#define ShelfStartupOnlyText [[gnu::section(".shelf_startup.rodata")]]
