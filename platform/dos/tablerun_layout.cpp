// The layout of TableRun that platform/dos/tablerun.S addresses by hand, checked at compile time.
#include <stddef.h>
#include "platform/tablerun.h"

static_assert(offsetof(TableRun, in) == 0 && offsetof(TableRun, inEnd) == 4 && offsetof(TableRun, out) == 8 &&
                  offsetof(TableRun, outEnd) == 12 && offsetof(TableRun, line) == 16 &&
                  offsetof(TableRun, table) == 20 && offsetof(TableRun, bits) == 24 &&
                  offsetof(TableRun, count) == 28 && offsetof(TableRun, last) == 29 && offsetof(TableRun, nodes) == 32,
              "tablerun.S's RUN_ offsets");
static_assert(TableRunRoom == 25 && TableRunReadBytes == 4 && TableLengthMask == 0x1F && TableLineChar == 0x8000 &&
                  TableDeep == 0xC000 && TableLengthShift == 8 && TableIndexBits == 8,
              "tablerun.S's constants");
static_assert(offsetof(TableCursor, lookup) == 0 && offsetof(TableCursor, buffer) == 4 &&
                  offsetof(TableCursor, next) == 8 && offsetof(TableCursor, fill) == 12 &&
                  offsetof(TableCursor, bitIndex) == 16 && offsetof(TableCursor, currentByte) == 18 &&
                  offsetof(TableCursor, repeatCount) == 20 && offsetof(TableCursor, lastValue) == 22,
              "tablerun.S's CUR_ offsets");
static_assert(TableLineChars == 255 && TableLineRoom == 9, "tablerun.S's line constants");
