/* Linker script of TAVIK.COM: one flat 64 KB segment from the PSP, image at offset 100h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Offsets from the PSP (CS = DS = SS). See docs/memory-map.md. */
HEAP_CEILING = 0xF000;              /* heapInit's limit in start.cpp; the start-up stack is above */
DEFAULT_RESIDENT_END = 3072 * 16;   /* 48 KB kept by default */
POPUP_STACK_TOP = DEFAULT_RESIDENT_END - 300;

SECTIONS
{
    . = 0x100;                      /* DOS loads a .COM right after the 256-byte PSP */

    .text : {
        KEEP(*(.text.entry))        /* crt0.S: must be the first byte of the file */
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
    }

    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }

    .data : {
        *(.data .data.*)
    }

    /* Not in the file: crt0.S clears it, since DOS does not. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }

    /* Sections the linker makes for position-independent code; this program has none. */
    .got : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) *(.plt) }
    .rel.dyn : { *(.rel.*) }

    /DISCARD/ : {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
    }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel.dyn) == 0, "position-independent code in TAVIK.COM: build with -fno-pic")
ASSERT(_start == 0x100, "the entry must be the first byte of TAVIK.COM")
ASSERT(__bss_end <= HEAP_CEILING, "code and data reach the heap ceiling: the program no longer fits in 64 KB")
ASSERT(__bss_end < POPUP_STACK_TOP, "code and data reach the pop-up stack of the default resident size")
