// Pictures of the text screen: an 8x16 console font in code page 437 order, and PNG output.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "tools/lib/popuprun.h"

// The font the pictures use unless told otherwise: the VGA font of Debian's console-data.
extern const char DefaultConsoleFont[];

// 256 glyphs of 16 rows, each row a byte with the leftmost pixel in bit 7, in code page 437
// order: glyph c is what the VGA shows for the character byte c.
struct CellFont {
    uint8_t rows[256][16];
};

// Reads a PSF (version 1 or 2, gzip-compressed or not) font of 8x16 glyphs. With a Unicode
// table the glyphs are put into code page 437 order through it; without one the font is
// taken to be in that order already. False, with error set, when it cannot be used.
bool loadCellFont(const std::string& path, CellFont& font, std::string& error);

// The screen as the VGA draws it in 80x25 text mode: 640x400 pixels, 8x16 a cell, the 16
// colours of the standard palette, attribute bit 7 as blink (background from bits 4 to 6).
// Gives the colour index (0..15) of every pixel, row by row.
std::vector<uint8_t> renderScreen(const ScreenCellsCopy& screen, const CellFont& font);

// Writes a 640x400 indexed-colour PNG of the pixels renderScreen gives.
bool writeScreenPng(const std::string& path, const std::vector<uint8_t>& pixels, std::string& error);

// The 16 colours of the text modes' palette as 0xRRGGBB.
extern const uint32_t TextPalette[16];
// Unicode of each character of code page 437 (the VGA's own glyph set).
extern const uint16_t Cp437Unicode[256];
