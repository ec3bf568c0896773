#pragma once
// An 8 x 16 console font as the VGA's character generator holds it: one
// glyph of 16 row bytes (leftmost dot in the high bit) per character code of
// the PC's code page. Made from a console font file at build time.
#include <array>
#include <cstdint>

namespace mireldan {

struct ConsoleFont {
  static constexpr int kWidth = 8, kHeight = 16;
  // By character code; codes the font has no glyph for are blank.
  std::array<std::array<uint8_t, kHeight>, 256> glyphs;
};

// The VGA-style 9x16 font of Debian's console-setup fonts (its 8 drawn dots;
// the raster adds the ninth).
extern const ConsoleFont VgaFont;

}  // namespace mireldan
