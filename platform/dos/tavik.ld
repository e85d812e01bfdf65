/* Linker script of TAVIK.COM: one flat 64 KB segment from the PSP, image at offset 100h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Offsets from the PSP (CS = DS = SS). See docs/memory-map.md. DEFAULT_POPUP_STACK_TOP and
   POPUP_STACK_BYTES come from the C++ constants, as absolute symbols of resident/layout.cpp. */
STARTUP_STACK_FLOOR = 0xF920;       /* DOS puts SP at FFFEh for a .COM: the start-up stack is above */
STUB_LIMIT = 0xFF0;                 /* the stub from the PSP up, and its control block: 4096 bytes */

/* The one 64 KB segment above the PSP; "first" is the same memory, for .startup_first alone. */
MEMORY
{
    segment (rwx) : ORIGIN = 0x100, LENGTH = 0xFF00
    first (rx) : ORIGIN = 0x100, LENGTH = 0xFF00
}

SECTIONS
{
    . = 0x100;                      /* DOS loads a .COM right after the 256-byte PSP */

    /* The resident stub (platform/resident_stub.h): what stays of a copy in conventional
       memory, right after the PSP, when the rest lives in EMS pages. Its code and constants
       come first, then the data it writes (from __stub_data_start), which the mapped part may
       not refer to; the hand-over table alone refers to the mapped part (stub_refs.py). The
       handler stacks among its data are zeros in the file. */
    .stub : {
        KEEP(*(.text.entry))        /* crt0.S: a jump, the first byte of the file */
        __stub_entry_end = .;
        . = 0x0A;                   /* isr.S: the EMS hook's name at 010Ah, its entry right after, at 0112h */
        *(.text.isr.ems)
        *(.stub.text .stub.text.*)
        *(.text.isr .text.isr.*)
        __stub_text_end = .;
        *(.stub.rodata .stub.rodata.*)
        __stub_handover_start = .;
        *(.stub.handover)
        __stub_handover_end = .;
        __stub_data_start = .;
        *(.stub.data .stub.data.*)
        *(.bss.isr)
        . = ALIGN(16);
        __stub_end = .;
    }

    .text : {
        __entry_start = .;
        KEEP(*(.text.entry.tail))   /* crt0.S: the memory check and the start-up-only code moved up */
        __entry_end = .;
        *(.text.unlikely .text.unlikely.*)
        *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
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


    /* Code and constants that only a shelf (a file that includes others) runs resident
       (ShelfOnly): linked to run from the heap's first bytes, where loadShelfCode (start.cpp)
       copies them for a shelf before anything else is taken from the heap; for a file alone
       the heap keeps that memory. Stored in the file right after .data; crt0.S moves them up
       with the start-up-only code, to __shelf_image, right below it. */
    .shelf_only __bss_end : AT(LOADADDR(.data) + SIZEOF(.data)) {
        __shelf_code = .;
        *(.shelf_only.text)
        *(.shelf_only.rodata)
        . = ALIGN(2);
        __shelf_code_end = .;
    }
    __shelf_code_bytes = SIZEOF(.shelf_only);

    /* Code and constants that only the start-up uses. In the file they follow .data and the
       shelf's resident code, where .bss and the heap will lie; they run from just below the
       start-up stack, where crt0.S copies them first thing. The heap ends below them (heapInit
       in start.cpp), and going resident keeps only the memory up to the top of the heap and
       the pop-up stack, so they cost no resident memory. GCC's own .text.startup (static
       constructors) and the constructor list are start-up only by nature. The shelf's
       start-up code (ShelfStartupOnly) comes first, up to __shelf_startup_end: for a file
       alone the heap may take its room, and that of the copy of .shelf_only below it, once
       nothing else is left. */
    .startup_only ((STARTUP_STACK_FLOOR - SIZEOF(.startup_only)) & -ALIGNOF(.startup_only)) : AT(LOADADDR(.shelf_only) + SIZEOF(.shelf_only)) {
        __startup_only_start = .;
        *(.shelf_startup.text)
        *(.shelf_startup.rodata)
        __shelf_startup_end = .;
        *(.startup_only.text)
        *(.text.startup .text.startup.*)
        *(.startup_only.rodata)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        __startup_only_end = .;
    }
    __startup_only_load = LOADADDR(.startup_only);
    __startup_only_bytes = SIZEOF(.startup_only);
    /* What crt0.S moves: the stored .shelf_only and .startup_only as one block, which lands
       with .startup_only at its run address and the copy of .shelf_only right below it. */
    __shelf_image = __startup_only_start - SIZEOF(.shelf_only);
    __startup_copy_load = LOADADDR(.shelf_only);
    __startup_copy_start = __shelf_image;
    __startup_copy_bytes = SIZEOF(.shelf_only) + SIZEOF(.startup_only);

    /* Code and texts that only the start-up's first steps use, before the help file is indexed
       (the command tail's parser, the banner, the help of "TAVIK /?", the search for a resident
       copy and its requests); up to then the heap has held only the probe's open of the file,
       a few hundred bytes at its start, so the link keeps them 4 KB above it (a small program's
       file holds zeros up to there). They stay where DOS loads them, in the file after the
       stored start-up-only code: above .bss, which crt0.S clears, and below the run address
       of the start-up-only code, which it fills; the heap takes that memory later. So they
       cost neither resident memory nor heap room. A memory region of their own keeps the
       linker from taking their address, below the start-up-only code's, for a step back. */
    .startup_first MAX(LOADADDR(.startup_only) + SIZEOF(.startup_only), __bss_end + 0x1000) : {
        __startup_first_start = .;
        *(.startup_first.text)
        *(.startup_first.rodata)
        __startup_first_end = .;
    } > first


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
ASSERT(__stub_end <= STUB_LIMIT, "the resident stub, with the PSP and its control block, is more than 4096 bytes")
ASSERT(__shelf_code_end <= __shelf_image, "code and data reach the start-up-only code: the program no longer fits in 64 KB")
ASSERT(__startup_only_end <= STARTUP_STACK_FLOOR, "the start-up-only code reaches the start-up stack")
ASSERT(__startup_first_start >= __bss_end + 0x1000 && __startup_first_end <= __startup_copy_start, "the start-up's first code and texts lie where clearing .bss, the probe's open or moving the start-up-only code reaches them")
ASSERT(__startup_copy_load <= __startup_copy_start, "the start-up-only code runs below where the file holds it: crt0.S copies from the top down")
ASSERT(__bss_end < DEFAULT_POPUP_STACK_TOP, "code and data reach the pop-up stack of the default resident size")
