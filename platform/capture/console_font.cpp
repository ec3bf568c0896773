#include "platform/capture/console_font.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace mireldan {
namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Has512Glyphs = 0x01, kPsf1HasUnicodeTable = 0x02;
constexpr uint16_t kUnicodeSequenceStart = 0xFFFE, kUnicodeGlyphEnd = 0xFFFF;
constexpr int kFirstPrintable = 0x20, kLastPrintable = 0x7E;
constexpr size_t kHeaderBytes = 4;

// The whole file, through zlib so that a compressed one reads the same.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t chunk[16384];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return gzclose(file) == Z_OK && got == 0;
}

}  // namespace

std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, bytes)) {
    error = "cannot read the console font " + path;
    return std::nullopt;
  }
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kPsf1Magic, 2) != 0 ||
      bytes[3] != ConsoleFont::kHeight) {
    error = path + " is not an 8x16 PSF font";
    return std::nullopt;
  }
  const uint8_t mode = bytes[2];
  const size_t glyph_count = (mode & kPsf1Has512Glyphs) ? 512 : 256;
  const size_t glyph_bytes = glyph_count * ConsoleFont::kHeight;
  if (!(mode & kPsf1HasUnicodeTable) || bytes.size() < kHeaderBytes + glyph_bytes) {
    error = path + " has no Unicode table or is cut short";
    return std::nullopt;
  }

  // For each glyph, the code points it draws, each 16-bit little-endian, up to
  // 0xFFFF; sequences of combining characters after 0xFFFE are skipped.
  ConsoleFont font;
  size_t at = kHeaderBytes + glyph_bytes;
  for (size_t glyph = 0; glyph < glyph_count && at + 1 < bytes.size(); ++glyph) {
    bool in_sequence = false;
    for (; at + 1 < bytes.size(); at += 2) {
      const uint16_t code = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      if (code == kUnicodeGlyphEnd) break;
      if (code == kUnicodeSequenceStart) in_sequence = true;
      // The text screen's bytes are the PC's code page, ASCII in this range.
      if (!in_sequence && code >= kFirstPrintable && code <= kLastPrintable)
        std::memcpy(font.glyphs[code].data(), &bytes[kHeaderBytes + glyph * ConsoleFont::kHeight],
                    ConsoleFont::kHeight);
    }
    at += 2;
  }
  return font;
}

}  // namespace mireldan
