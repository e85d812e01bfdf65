// The layouts and constants the assembly of platform/dos addresses, from the C++ itself: compiled to assembly only, never linked; the build turns each "->NAME value" line of the output into a #define of asm_offsets.h.
#include <stddef.h>
#include "platform/isr.h"
#include "platform/namescan.h"
#include "platform/tablerun.h"
#include "platform/textscan.h"

#define VALUE(name, value) asm volatile("\n.ascii \"->" #name " %c0\"" : : "i"(value))
#define OFFSET(name, type, field) VALUE(name, offsetof(type, field))

void asmOffsets() {
    // isr.S: IsrState, which the resident kernel embeds in its state.
    OFFSET(IS_POPUP_PENDING, IsrState, popupPending);
    OFFSET(IS_DISK_BUSY, IsrState, diskBusy);
    OFFSET(IS_DOS_BUSY, IsrState, dosBusy);
    OFFSET(IS_CAPTURED_FLAGS, IsrState, capturedFlags);
    OFFSET(IS_EMS_BUSY, IsrState, emsBusy);
    OFFSET(IS_MOUSE_BUSY, IsrState, mouseBusy);
    OFFSET(IS_PASTE_ACTIVE, IsrState, pasteActive);
    OFFSET(IS_PREVIOUS_TIMER, IsrState, previousTimer);
    OFFSET(IS_PREVIOUS_IDLE, IsrState, previousIdle);
    OFFSET(IS_PREVIOUS_KEYBOARD, IsrState, previousKeyboard);
    OFFSET(IS_PREVIOUS_DISK, IsrState, previousDisk);
    OFFSET(IS_PREVIOUS_DOS, IsrState, previousDos);
    OFFSET(IS_PREVIOUS_EMS, IsrState, previousEms);
    OFFSET(IS_PREVIOUS_MOUSE, IsrState, previousMouse);
    OFFSET(IS_PREVIOUS_KEYS, IsrState, previousKeys);
    OFFSET(IS_POPUP_STACK_SEGMENT, IsrState, popupStackSegment);
    OFFSET(IS_POPUP_STACK_TOP, IsrState, popupStackTop);
    OFFSET(IS_INTERRUPTED_STACK, IsrState, interruptedStack);
    OFFSET(IS_MAPPED_SEGMENT, IsrState, mappedSegment);
    OFFSET(IS_EMS_HANDLE, IsrState, emsHandle);
    OFFSET(IS_EMS_PAGES, IsrState, emsPages);

    // textscan.S: LineTake and LineSieve.
    OFFSET(T_LINE, LineTake, line);
    OFFSET(T_COUNT, LineTake, count);
    OFFSET(T_KEEP, LineTake, keep);
    OFFSET(T_COMPLETE, LineTake, complete);
    VALUE(T_SIZE, sizeof(LineTake));
    OFFSET(SV_P, LineSieve, p);
    OFFSET(SV_END, LineSieve, end);
    OFFSET(SV_TEXT, LineSieve, text);
    OFFSET(SV_LINES, LineSieve, lines);
    OFFSET(SV_FROM, LineSieve, from);
    OFFSET(SV_HIT, LineSieve, hit);
    OFFSET(SV_AT, LineSieve, at);
    // textscan.S's readPlainLine and plainRefill: PlainText and its RawFile.
    VALUE(HF_ENDED, offsetof(PlainText, ended));
    VALUE(HF_ERROR, offsetof(PlainText, error));
    VALUE(HF_TEXT_END, offsetof(PlainText, textEnd));
    VALUE(HF_START, offsetof(PlainText, plain) + offsetof(RawFile, bufferStart));
    VALUE(HF_PLAIN, offsetof(PlainText, plain));
    VALUE(RAW_ERROR, (uint32_t)(uint16_t)RawError);
    VALUE(TEXT_END_UNKNOWN, TextEndUnknown);
    VALUE(HF_NEXT, offsetof(PlainText, plain) + offsetof(RawFile, next));
    VALUE(HF_FILL, offsetof(PlainText, plain) + offsetof(RawFile, fill));
    VALUE(HF_BUFFER, offsetof(PlainText, plain) + offsetof(RawFile, buffer));
    VALUE(T_LINE_MAX, LineTakeMax);

    // namescan.S: NameScan and NameIndex.
    OFFSET(NS_INDEX, NameScan, index);
    OFFSET(NS_LINE, NameScan, line);
    OFFSET(NS_OWN, NameScan, own);
    OFFSET(NS_END, NameScan, end);
    OFFSET(NS_SCAN, NameScan, scan);
    OFFSET(NS_PLACE, NameScan, place);
    OFFSET(NS_SUMMARY, NameScan, summary);
    OFFSET(NS_BITS, NameScan, bits);
    OFFSET(NI_NAMES, NameIndex, names);
    OFFSET(NI_STRIDE, NameIndex, stride);
    OFFSET(NI_COUNT, NameIndex, count);
    OFFSET(NI_HEADS, NameIndex, heads);
    OFFSET(NI_NEXT, NameIndex, next);
    OFFSET(NI_MASK, NameIndex, mask);
    OFFSET(NI_SHORT, NameIndex, shortNames);
    OFFSET(NI_ODD, NameIndex, oddNames);
    VALUE(NAME_SCAN_MAX, NameScanMax);

    // tablerun.S: TableRun, TableCursor and the table's entries.
    OFFSET(RUN_IN, TableRun, in);
    OFFSET(RUN_IN_END, TableRun, inEnd);
    OFFSET(RUN_OUT, TableRun, out);
    OFFSET(RUN_OUT_END, TableRun, outEnd);
    OFFSET(RUN_LINE, TableRun, line);
    OFFSET(RUN_TABLE, TableRun, table);
    OFFSET(RUN_BITS, TableRun, bits);
    OFFSET(RUN_COUNT, TableRun, count);
    OFFSET(RUN_LAST, TableRun, last);
    OFFSET(RUN_ESCAPE, TableRun, escape);
    OFFSET(RUN_NODES, TableRun, nodes);
    VALUE(RUN_SIZE, sizeof(TableRun));
    VALUE(RUN_ROOM, TableRunRoom);
    VALUE(RUN_READ_BYTES, TableRunReadBytes);
    OFFSET(CUR_LOOKUP, TableCursor, lookup);
    OFFSET(CUR_BUFFER, TableCursor, buffer);
    OFFSET(CUR_NEXT, TableCursor, next);
    OFFSET(CUR_FILL, TableCursor, fill);
    OFFSET(CUR_BIT_INDEX, TableCursor, bitIndex);
    OFFSET(CUR_CURRENT, TableCursor, currentByte);
    OFFSET(CUR_REPEAT, TableCursor, repeatCount);
    OFFSET(CUR_LAST, TableCursor, lastValue);
    OFFSET(CUR_NODES, TableCursor, nodes);
    OFFSET(CUR_ESCAPE, TableCursor, escape);
    VALUE(CUR_SIZE, sizeof(TableCursor));
    VALUE(CUR_LINE_ROOM, TableLineRoom);
    VALUE(CUR_LINE_CHARS, TableLineChars);
    VALUE(TABLE_INDEX_BITS, TableIndexBits);
    VALUE(TABLE_LENGTH_MASK, TableLengthMask);
    // The flags of an entry's high byte, where the loops test them (AH).
    VALUE(TABLE_LINE_CHAR_BIT, TableLineChar >> TableLengthShift);
    VALUE(TABLE_DEEP_BIT, (TableDeep & ~TableLineChar) >> TableLengthShift);
}
