// The resident layout's figures as absolute symbols of the link, for tavik.ld and the build's checks.
#include "resident/resident.h"
#include "source/frameindex.h"

// The link table is what the resident memory keeps for it; the saved screen after it stays
// word-aligned.
static_assert(sizeof(LinkTable) == LinkTableBytes, "LinkTableBytes is not the link table's size");
static_assert(LinkTableBytes % 2 == 0, "the saved screen after the link table is word-aligned");

// Never called: assembling it defines the symbols, and the linker script and the stack and
// memory-map checks read them, so each figure has its one source in the C++ constants.
void residentLayoutSymbols() {
    asm(".globl POPUP_STACK_BYTES\n\t.set POPUP_STACK_BYTES, %c0\n\t"
        ".globl DEFAULT_POPUP_STACK_TOP\n\t.set DEFAULT_POPUP_STACK_TOP, %c1\n\t"
        ".globl POPUP_STACK_CANARY\n\t.set POPUP_STACK_CANARY, %c2\n\t"
        ".globl POPUP_TOP_BYTES\n\t.set POPUP_TOP_BYTES, %c3\n\t"
        ".globl DEFAULT_RESIDENT_BYTES\n\t.set DEFAULT_RESIDENT_BYTES, %c4"
        :
        : "i"((uint32_t)PopupStackBytes), "i"((uint32_t)popupStackTopAt(DefaultResidentParagraphs)),
          "i"((uint32_t)PopupStackCanary), "i"((uint32_t)PopupTopBytes),
          "i"((uint32_t)DefaultResidentParagraphs * 16u));
}
