// The PC model's BIOS, text screen: INT 10h (modes, pages, the cursor, the teletype) and the test side's screen.
#include "platform/host/model_bios.h"

namespace modelbios {

uint16_t videoSegmentFor(uint8_t mode) { return (mode & 0x7F) == 7 ? 0xB000 : 0xB800; }
bool textMode(uint8_t mode) { return mode <= 3 || mode == 7; }

Geometry geometry(const PcModel& m) {
    uint8_t mode = m.mem[(BiosDataSegment << 4) + BdaVideoMode];
    uint16_t columns = bda16(m, BdaColumns);
    uint8_t rowsMinusOne = m.mem[(BiosDataSegment << 4) + BdaRowsMinusOne];
    // An MDA or CGA BIOS leaves 0040h:0084h at 0: such a screen has 25 rows.
    return Geometry{videoSegmentFor(mode), columns ? columns : (uint16_t)80,
                    (uint16_t)(rowsMinusOne ? rowsMinusOne + 1 : 25)};
}

FarPtr cellAddress(const Geometry& g, uint16_t column0, uint16_t row0) {
    return farAt(g.segment, (uint16_t)((row0 * g.columns + column0) * 2));
}

// --- INT 10h ---------------------------------------------------------------------------

void setMode(PcModel& m, uint8_t al) {
    uint8_t mode = al & 0x7F;
    bda8(m, BdaVideoMode) = mode;
    setBda16(m, BdaColumns, mode <= 1 ? 40 : 80);
    bda8(m, BdaRowsMinusOne) = 24;
    setBda16(m, BdaPageSize, mode <= 1 ? 0x0800 : 0x1000);
    setBda16(m, BdaPageStart, 0);
    for (uint16_t page = 0; page < 8; ++page) setBda16(m, BdaCursorPos + 2 * page, 0);
    setBda16(m, BdaCursorShape, mode == 7 ? 0x0B0C : 0x0607);
    bda8(m, BdaActivePage) = 0;
    setBda16(m, BdaCrtcPort, mode == 7 ? 0x03B4 : 0x03D4);
    bda8(m, BdaVideoFlags) = (uint8_t)((bda8(m, BdaVideoFlags) & 0x7F) | (al & 0x80));
    if (al & 0x80) return;  // bit 7: keep the video memory
    uint16_t segment = videoSegmentFor(mode);
    uint32_t bytes = mode == 7 ? 0x1000 : 0x8000;
    for (uint32_t i = 0; i < bytes; i += 2) {
        m.at((uint32_t)(segment << 4) + i) = textMode(mode) ? 0x20 : 0x00;
        m.at((uint32_t)(segment << 4) + i + 1) = textMode(mode) ? 0x07 : 0x00;
    }
}

// A cell of a page: the pages lie one page size (0040h:004Ch) apart in the video memory.
FarPtr pageCell(const PcModel& m, const Geometry& g, uint8_t page, uint16_t column0, uint16_t row0) {
    FarPtr cell = cellAddress(g, column0, row0);
    cell.offset = (uint16_t)(cell.offset + page * bda16(m, BdaPageSize));
    return cell;
}

// Moves rows 2..n of a page up one; the bottom row blank in the given attribute.
void scrollUp(PcModel& m, const Geometry& g, uint8_t page, uint8_t attribute) {
    for (uint16_t row = 1; row < g.rows; ++row)
        for (uint16_t col = 0; col < g.columns; ++col)
            m.setWord(pageCell(m, g, page, col, row - 1), m.word(pageCell(m, g, page, col, row)));
    for (uint16_t col = 0; col < g.columns; ++col)
        m.setWord(pageCell(m, g, page, col, g.rows - 1), (uint16_t)(0x20 | attribute << 8));
}

// AH=0Eh on the displayed page, with its cursor, as the IBM BIOS does whatever BH holds: the
// control characters act, others are written keeping the attribute.
void teletype(PcModel& m, uint8_t ch) {
    Geometry g = geometry(m);
    uint8_t page = bda8(m, BdaActivePage) & 7;
    uint16_t cursor = (uint16_t)(BdaCursorPos + 2 * page);
    uint8_t col = bda8(m, cursor), row = bda8(m, (uint16_t)(cursor + 1));
    switch (ch) {
    case 0x07: ++m.bells; return;
    case 0x08:
        if (col > 0) --col;
        break;
    case 0x0D: col = 0; break;
    case 0x0A: ++row; break;
    default:
        m.at(pageCell(m, g, page, col, row)) = ch;
        if (++col >= g.columns) {
            col = 0;
            ++row;
        }
        break;
    }
    if (row >= g.rows) {
        // The new bottom row takes the attribute of the cell the cursor leaves.
        uint8_t attribute = m.at(farLinear(pageCell(m, g, page, col, (uint16_t)(g.rows - 1))) + 1);
        scrollUp(m, g, page, attribute);
        row = (uint8_t)(g.rows - 1);
    }
    bda8(m, cursor) = col;
    bda8(m, (uint16_t)(cursor + 1)) = row;
}

// AH=05h: shows another page; the BIOS keeps its number and where it starts (0040h:004Eh).
// An 80-column colour text mode has 8 pages of 4000 bytes, mode 7 only one.
void selectPage(PcModel& m, uint8_t page) {
    uint8_t mode = bda8(m, BdaVideoMode);
    if (!textMode(mode) || page >= (mode == 7 ? 1 : 8)) return;
    bda8(m, BdaActivePage) = page;
    setBda16(m, BdaPageStart, (uint16_t)(page * bda16(m, BdaPageSize)));
}

void video(PcModel& m, Regs& r) {
    uint8_t page = r.bh & 7;
    switch (r.ah) {
    case 0x00: setMode(m, r.al); break;
    case 0x01: setBda16(m, BdaCursorShape, r.cx); break;
    case 0x02: setBda16(m, BdaCursorPos + 2 * page, r.dx); break;
    case 0x03:
        r.dx = bda16(m, BdaCursorPos + 2 * page);
        r.cx = bda16(m, BdaCursorShape);
        break;
    case 0x05: selectPage(m, r.al); break;
    case 0x08: {
        uint16_t pos = bda16(m, BdaCursorPos + 2 * page);
        r.ax = m.word(pageCell(m, geometry(m), page, pos & 0xFF, pos >> 8));
        break;
    }
    case 0x0E: teletype(m, r.al); break;
    case 0x0F:
        r.al = (uint8_t)(bda8(m, BdaVideoMode) | (bda8(m, BdaVideoFlags) & 0x80));  // as a VGA does
        r.ah = (uint8_t)bda16(m, BdaColumns);
        r.bh = bda8(m, BdaActivePage);
        break;
    default: break;  // the pop-up needs no other video function
    }
}

}  // namespace modelbios

using namespace modelbios;

// --- The test side ---------------------------------------------------------------------

void PcModel::setVideoMode(uint8_t mode, uint8_t rows) {
    Regs r{};
    r.ah = 0x00;
    r.al = mode;
    raise(0x10, r);
    if (rows != 25) {
        bda8(*this, BdaRowsMinusOne) = (uint8_t)(rows - 1);
        setBda16(*this, BdaPageSize, (uint16_t)((bda16(*this, BdaColumns) * rows * 2 + 0xFF) & 0xFF00));
    }
}

uint8_t PcModel::videoMode() const { return mem[(BiosDataSegment << 4) + BdaVideoMode]; }

uint8_t PcModel::cellChar(int column, int row) const {
    Geometry g = geometry(*this);
    return mem[farLinear(cellAddress(g, (uint16_t)(column - 1), (uint16_t)(row - 1)))];
}

uint8_t PcModel::cellAttr(int column, int row) const {
    Geometry g = geometry(*this);
    return mem[farLinear(cellAddress(g, (uint16_t)(column - 1), (uint16_t)(row - 1))) + 1];
}

std::string PcModel::screenLine(int row) const {
    std::string line;
    for (int col = 1; col <= 80; ++col) line += (char)cellChar(col, row);
    return line;
}

std::string PcModel::screenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) {
        if (row > 1) text += '\n';
        text += screenLine(row);
    }
    return text;
}

std::string PcModel::screenAttrs() const {
    std::string marks;
    for (int row = 1; row <= 25; ++row) {
        if (row > 1) marks += '\n';
        for (int col = 1; col <= 80; ++col) {
            uint8_t a = cellAttr(col, row);
            // '*' the search match's, on colour (1Eh) and monochrome (09h) screens.
            marks += a == 0x07 ? '.' : a == 0x0F ? '#' : a == 0x70 ? '=' : a == 0x1E || a == 0x09 ? '*' : '?';
        }
    }
    return marks;
}

void PcModel::putText(int column, int row, const std::string& text, uint8_t attribute) {
    Geometry g = geometry(*this);
    for (size_t i = 0; i < text.size(); ++i) {
        FarPtr cell = cellAddress(g, (uint16_t)(column - 1 + i), (uint16_t)(row - 1));
        setWord(cell, (uint16_t)((uint8_t)text[i] | attribute << 8));
    }
}

int PcModel::cursorColumn(int page) const { return mem[(BiosDataSegment << 4) + BdaCursorPos + 2 * page] + 1; }
int PcModel::cursorRow(int page) const { return mem[(BiosDataSegment << 4) + BdaCursorPos + 2 * page + 1] + 1; }

void PcModel::showPage(uint8_t page) {
    Regs r{};
    r.ah = 0x05;
    r.al = page;
    raise(0x10, r);
}

void PcModel::setCursor(int column, int row) {
    setWord(farAt(BiosDataSegment, BdaCursorPos), (uint16_t)((row - 1) << 8 | (column - 1)));
}

uint16_t PcModel::cursorShape() const { return word(farAt(BiosDataSegment, BdaCursorShape)); }
