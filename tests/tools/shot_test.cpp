// tavik-shot: the frame's cells as the pop-up draws them, the font in code page 437 order, the PNG.
#include <gtest/gtest.h>
#include <zlib.h>
#include <fstream>
#include <iterator>
#include <string>
#include "tools/lib/picture.h"
#include "tools/lib/popuprun.h"

namespace {

const std::string Sample = std::string(TAVIK_SOURCE_DIR) + "/samples/TAVIK.HLP";

std::string rowText(const ScreenCellsCopy& s, int row) {
    std::string t;
    for (int c = 1; c <= 80; ++c) t += (char)s.character(c, row);
    return t;
}

TEST(ShotTest, FrameCellsAreThePopupsWithBarsAndLinks) {
    ScreenCellsCopy s;
    std::string error;
    ASSERT_TRUE(shootFrame(Sample, "copy", s, error)) << error;  // a name in any case
    EXPECT_EQ(rowText(s, 1).substr(0, 10), " 11: COPY ");
    EXPECT_EQ(rowText(s, 1).substr(39, 20), " COPY - copy files  ");
    EXPECT_EQ(rowText(s, 25).substr(0, 40), " Tavik V1.1 [Tab/BackTab, PgUp/PgDn, Hom");
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(s.attribute(c, 1), 0x70) << c;
        EXPECT_EQ(s.attribute(c, 25), 0x70) << c;
    }
    // "For whole directory trees use ~FXCOPY~E." : the first link, highlighted, markers gone.
    int row = 0;
    for (int r = 3; r <= 24 && row == 0; ++r)
        if (rowText(s, r).find("For whole directory trees use XCOPY.") != std::string::npos) row = r;
    ASSERT_NE(row, 0);
    int column = (int)rowText(s, row).find("XCOPY") + 1;
    for (int c = column; c < column + 5; ++c) EXPECT_EQ(s.attribute(c, row), 0x70) << c;
    EXPECT_EQ(s.attribute(column - 1, row), 0x07);
    // "See also ~FREN~E and ~FDEL~E." : the other links in the link attribute.
    int also = rowText(s, row).find("REN") != std::string::npos ? row : row + 1;
    int ren = (int)rowText(s, also).find("REN") + 1;
    EXPECT_EQ(s.attribute(ren, also), 0x0F);
    EXPECT_EQ(s.attribute(ren + 3, also), 0x07);

    ScreenCellsCopy byNumber;
    ASSERT_TRUE(shootFrame(Sample, "11", byNumber, error)) << error;
    EXPECT_TRUE(std::equal(s.bytes, s.bytes + sizeof s.bytes, byNumber.bytes)) << "frame 11 by number differs";
}

TEST(ShotTest, UnknownFrameAndMissingFileAreErrors) {
    ScreenCellsCopy s;
    std::string error;
    EXPECT_FALSE(shootFrame(Sample, "NO SUCH FRAME", s, error));
    EXPECT_NE(error.find("no frame NO SUCH FRAME"), std::string::npos) << error;
    EXPECT_FALSE(shootFrame(Sample, "0", s, error));
    EXPECT_FALSE(shootFrame("/nonexistent/X.HLP", "1", s, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(ShotTest, FontGlyphsStandInCodePage437Order) {
    CellFont font;
    std::string error;
    ASSERT_TRUE(loadCellFont(DefaultConsoleFont, font, error)) << error;
    auto rowsOf = [&](uint8_t c) { return std::string((const char*)font.rows[c], 16); };
    EXPECT_EQ(rowsOf(0xDB), std::string(16, '\xFF'));  // full block
    EXPECT_EQ(rowsOf(0x20), std::string(16, '\0'));
    // Lower half block: blank above, solid below.
    EXPECT_EQ(rowsOf(0xDC).substr(0, 7), std::string(7, '\0'));
    EXPECT_EQ(rowsOf(0xDC).substr(9), std::string(7, '\xFF'));
    // Left half block: the four left pixels of every row.
    EXPECT_EQ(rowsOf(0xDD), std::string(16, '\xF0'));
    // Single horizontal line: exactly one solid row.
    int solid = 0;
    for (uint8_t bits : font.rows[0xC4]) solid += bits == 0xFF;
    EXPECT_EQ(solid, 1);
    EXPECT_NE(rowsOf('A'), rowsOf('B'));
    EXPECT_FALSE(loadCellFont(Sample, font, error));
}

// Reads back the PNG: signature, header, palette, and the inflated pixel rows.
TEST(ShotTest, PngHoldsThePixelsAndThePalette) {
    ScreenCellsCopy s;
    std::string error;
    ASSERT_TRUE(shootFrame(Sample, "Contents", s, error)) << error;
    CellFont font;
    ASSERT_TRUE(loadCellFont(DefaultConsoleFont, font, error)) << error;
    std::vector<uint8_t> pixels = renderScreen(s, font);
    // Cell (1,1) is a blank on the bar: background 7, so every pixel of its top row is 7.
    EXPECT_EQ(pixels[0], 7);
    // Cell (2,1) holds the header's "1": foreground 0 pixels on background 7.
    bool hasInk = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) hasInk |= pixels[y * 640 + x] == 0;
    EXPECT_TRUE(hasInk);

    std::string path = ::testing::TempDir() + "/tavik-shot-test.png";
    ASSERT_TRUE(writeScreenPng(path, pixels, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1A\n");
    auto be32 = [&](size_t at) { return (uint32_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    std::vector<uint8_t> idat, plte;
    uint32_t width = 0, height = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t n = be32(at);
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        ASSERT_LE(at + 12 + n, png.size());
        EXPECT_EQ(be32(at + 8 + n), (uint32_t)crc32(0, &png[at + 4], n + 4)) << type;
        if (type == "IHDR") width = be32(at + 8), height = be32(at + 12);
        if (type == "PLTE") plte.assign(png.begin() + at + 8, png.begin() + at + 8 + n);
        if (type == "IDAT") idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + n);
        at += 12 + n;
    }
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 400u);
    ASSERT_EQ(plte.size(), 48u);
    EXPECT_EQ(plte[7 * 3], 0xAA);       // light grey
    EXPECT_EQ(plte[15 * 3 + 2], 0xFF);  // bright white
    std::vector<uint8_t> raw(641 * 400);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(size, raw.size());
    for (int y = 0; y < 400; ++y) {
        ASSERT_EQ(raw[y * 641], 0) << "filter of row " << y;
        ASSERT_TRUE(std::equal(pixels.begin() + y * 640, pixels.begin() + (y + 1) * 640, raw.begin() + y * 641 + 1))
            << "row " << y;
    }
}

}  // namespace
