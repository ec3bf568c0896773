// Build-time converter: an 8 x 16 PSF version 1 console font (plain or
// gzip-compressed, with its Unicode table) becomes the constant ConsoleFont
// the text screen is drawn with, laid out by the PC's code page 437. Codes the
// font has no glyph for stay blank. Any break of the format stops the build.
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Glyphs are 8 pixels wide, one byte per row, so this is also the number of bytes in a glyph.
constexpr int kHeight = 16;
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kHas512Glyphs = 0x01, kHasUnicodeTable = 0x02;
constexpr uint16_t kSequenceStart = 0xFFFE, kGlyphEnd = 0xFFFF;
constexpr size_t kHeaderBytes = 4;

// Code page 437 by character code, the control range as the VGA draws it;
// code 0 is blank.
constexpr std::array<uint16_t, 256> kCodePage437 = {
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

[[noreturn]] void Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
  std::exit(1);
}

// gzread passes uncompressed data through unchanged, so plain and gzip-compressed fonts take the
// same path. The whole file is held in memory because main jumps between the glyph bitmaps and the
// table behind them.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) Fail(path, "cannot open");
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // The loop ends on 0 at the end of the data or on a negative count after an error. A gzip stream
  // that breaks off midway is reported by gzclose, so both results are needed.
  if (gzclose(file) != Z_OK || got != 0) Fail(path, "cannot read");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: psf_to_font FONT.psf[.gz] NAME OUT.cpp\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::vector<uint8_t> bytes = ReadWhole(path);
  // The size test comes first, so the magic, the mode byte and the height byte are read only when
  // the header is complete.
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kPsf1Magic, 2) != 0 || bytes[3] != kHeight)
    Fail(path, "not an 8x16 PSF font");
  const uint8_t mode = bytes[2];
  const size_t glyph_count = (mode & kHas512Glyphs) ? 512 : 256;
  // Guarantees that every glyph bitmap lies inside the file, which the copy below relies on. With
  // 256 glyphs the table starts at byte 4 + 256 * 16 = 4100, with 512 at 8196.
  if (!(mode & kHasUnicodeTable) || bytes.size() < kHeaderBytes + glyph_count * kHeight)
    Fail(path, "no Unicode table, or cut short");

  // For each glyph the code points it draws, 16-bit little-endian up to
  // 0xFFFF; sequences of combining characters after 0xFFFE are passed over.
  std::array<std::array<uint8_t, kHeight>, 256> glyphs{};
  // The first glyph to claim a character code keeps it; later glyphs listing the same code point
  // are ignored.
  std::array<bool, 256> found{};
  size_t at = kHeaderBytes + glyph_count * kHeight;
  // Both loops advance the same position: the inner one stops on the end mark and this increment
  // steps over it. Testing at + 1 keeps both bytes of an entry in range, and a table that ends
  // early simply ends the scan.
  for (size_t glyph = 0; glyph < glyph_count && at + 1 < bytes.size(); ++glyph, at += 2) {
    bool in_sequence = false;
    for (; at + 1 < bytes.size(); at += 2) {
      // The low byte comes first: 0x3A, 0x26 read as 0x263A, which is entry 1 of the code page, so
      // that glyph lands in slot 1.
      const uint16_t code = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      if (code == kGlyphEnd) break;
      // Stays set until the glyph's end mark, since everything from the first sequence onwards
      // belongs to sequences. Taking their parts as single code points would give a character the
      // wrong glyph.
      if (code == kSequenceStart) in_sequence = true;
      // Zero is skipped because entry 0 of the code page is 0x0000; a match would fill the slot
      // that has to stay blank.
      if (in_sequence || code == 0) continue;
      for (int c = 0; c < 256; ++c)
        if (kCodePage437[c] == code && !found[c]) {
          // Bitmaps are stored in glyph order behind the header, so glyph 65 starts at byte 4 + 65
          // * 16 = 1044.
          std::memcpy(glyphs[c].data(), &bytes[kHeaderBytes + glyph * kHeight], kHeight);
          found[c] = true;
        }
    }
  }
  // Printable ASCII, 0x20..0x7E, is mandatory. Other codes without a glyph keep the zero bytes
  // they were initialised with and so draw as blanks. This also catches a table that broke off
  // before these characters.
  for (int c = 0x20; c < 0x7F; ++c)
    if (!found[c]) Fail(path, "no glyph for ASCII " + std::to_string(c));

  // Nothing is written until the font has passed all checks, so a failure above leaves any earlier
  // output as it was.
  FILE* out = std::fopen(argv[3], "w");
  if (!out) Fail(argv[3], "cannot write");
  std::fprintf(out, "// Made at build time from %s by psf_to_font.\n", path.c_str());
  std::fprintf(out, "#include \"platform/capture/console_font.h\"\n\nnamespace mireldan {\n\n");
  std::fprintf(out, "const ConsoleFont %s = {{{\n", argv[2]);
  // Written in code page order, not in the font's own glyph order, so the character code is the
  // index into the result.
  for (const auto& glyph : glyphs) {
    std::fprintf(out, "    {");
    for (int line = 0; line < kHeight; ++line) std::fprintf(out, "%s0x%02X", line ? ", " : "", glyph[line]);
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "}}};\n\n}  // namespace mireldan\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
