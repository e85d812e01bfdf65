// Pictures of the text screen: PSF console fonts read into code page 437 order, PNG through zlib.
#include "tools/lib/picture.h"
#include <stdio.h>
#include <string.h>
#include <zlib.h>
#include <map>

const char DefaultConsoleFont[] = "/usr/share/consolefonts/default8x16.psf.gz";

const uint32_t TextPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Characters 01h to 1Fh and 7Fh are pictures on the VGA, not controls.
const uint16_t Cp437Unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

bool readGzip(const std::string& path, std::vector<uint8_t>& data) {
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (f == nullptr) return false;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// One UTF-8 character at p (within end); 0xFFFF when it is malformed.
uint32_t utf8At(const uint8_t*& p, const uint8_t* end) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    for (; more > 0; --more) {
        if (p >= end || (*p & 0xC0) != 0x80) return 0xFFFF;
        c = c << 6 | (*p++ & 0x3F);
    }
    return c;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    putBig32(out, (uint32_t)body.size());
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putBig32(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

}  // namespace

bool loadCellFont(const std::string& path, CellFont& font, std::string& error) {
    std::vector<uint8_t> d;
    if (!readGzip(path, d)) {
        error = "cannot read the font " + path;
        return false;
    }
    uint32_t glyphs = 0, height = 0, width = 8, stride = 0, offset = 0;
    bool unicode = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF 1: mode, height
        glyphs = (d[2] & 1) ? 512 : 256;
        unicode = (d[2] & 2) != 0;
        height = stride = d[3];
        offset = 4;
    } else if (d.size() >= 32 && le32(&d[0]) == 0x864AB572) {  // PSF 2
        psf2 = true;
        offset = le32(&d[8]);
        unicode = (le32(&d[12]) & 1) != 0;
        glyphs = le32(&d[16]);
        stride = le32(&d[20]);
        height = le32(&d[24]);
        width = le32(&d[28]);
    } else {
        error = path + " is no PSF console font";
        return false;
    }
    if (height != 16 || width != 8 || stride != 16 || glyphs < 256 || d.size() < offset + (size_t)glyphs * stride) {
        error = path + " has no 256 glyphs of 8x16 pixels";
        return false;
    }

    // Glyph for each code point, from the Unicode table that follows the glyphs.
    std::map<uint32_t, uint32_t> glyphOf;
    if (unicode) {
        const uint8_t* p = d.data() + offset + (size_t)glyphs * stride;
        const uint8_t* end = d.data() + d.size();
        for (uint32_t g = 0; g < glyphs && p < end;) {
            uint32_t u;
            if (psf2) {
                if (*p == 0xFF) {
                    ++p;
                    ++g;
                    continue;
                }
                if (*p == 0xFE) {  // sequences of several code points end the glyph's entry
                    while (p < end && *p != 0xFF) ++p;
                    continue;
                }
                u = utf8At(p, end);
            } else {
                if (p + 1 >= end) break;
                u = (uint32_t)(p[0] | p[1] << 8);
                p += 2;
                if (u == 0xFFFF) {
                    ++g;
                    continue;
                }
                if (u == 0xFFFE) {
                    while (p + 1 < end && (p[0] | p[1] << 8) != 0xFFFF) p += 2;
                    continue;
                }
            }
            glyphOf.emplace(u, g);
        }
    }
    for (unsigned c = 0; c < 256; ++c) {
        uint32_t g = c;
        auto it = glyphOf.find(Cp437Unicode[c]);
        if (it != glyphOf.end() && c != 0) g = it->second;
        memcpy(font.rows[c], d.data() + offset + (size_t)g * stride, 16);
    }
    return true;
}

std::vector<uint8_t> renderScreen(const ScreenCellsCopy& screen, const CellFont& font) {
    std::vector<uint8_t> pixels(640 * 400);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            uint8_t c = screen.character(column, row), a = screen.attribute(column, row);
            uint8_t fg = a & 0x0F, bg = (a >> 4) & 0x07;
            for (int y = 0; y < 16; ++y) {
                uint8_t bits = font.rows[c][y];
                uint8_t* out = &pixels[((row - 1) * 16 + y) * 640 + (column - 1) * 8];
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
            }
        }
    return pixels;
}

bool writeScreenPng(const std::string& path, const std::vector<uint8_t>& pixels, std::string& error) {
    const uint32_t width = 640, height = 400;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, width);
    putBig32(header, height);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed colour, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    std::vector<uint8_t> palette;
    for (uint32_t rgb : TextPalette)
        palette.insert(palette.end(), {(uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb});
    putChunk(png, "PLTE", palette);
    std::vector<uint8_t> raw;
    raw.reserve((width + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type none
        raw.insert(raw.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    }
    uLongf size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), (uLong)raw.size(), 9) != Z_OK) {
        error = "zlib could not compress the picture";
        return false;
    }
    packed.resize(size);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    FILE* f = fopen(path.c_str(), "wb");
    bool written = f != nullptr && fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f != nullptr && fclose(f) != 0) written = false;
    if (!written) error = "cannot write " + path;
    return written;
}
