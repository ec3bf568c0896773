/*
 * Paints the text screen's characters as palette indices, with the two-colour palette that goes
 * with them.
 */
#include "platform/capture/text_raster.h"

#include <cstring>

namespace mireldan {

const DacColours& TextRaster::Colours() {
  static const DacColours colours = [] {
    // Zeroed entries make the background black; DAC levels run to 63, so 42 is two thirds.
    DacColours dac{};
    dac[kForeground] = {42, 42, 42};
    return dac;
  }();
  return colours;
}

void TextRaster::Draw(const TextScreen& text, uint8_t* pixels) const {
  std::memset(pixels, kBackground, size_t{kWidth} * kHeight);
  const auto& cells = text.Cells();
  for (int row = 0; row < TextScreen::kRows; ++row)
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      // char may be signed: without the cast, codes from 0x80 up could index below the glyph
      // table.
      const uint8_t code = static_cast<uint8_t>(cells[row][column]);
      const auto& glyph = font_.glyphs[code];
      const bool line_graphic = code >= kFirstLineGraphic && code <= kLastLineGraphic;
      uint8_t* cell = pixels + size_t{kWidth} * ConsoleFont::kHeight * row + kCellWidth * column;
      for (int line = 0; line < ConsoleFont::kHeight; ++line, cell += kWidth) {
        // The top bit is the leftmost dot.
        for (int dot = 0; dot < ConsoleFont::kWidth; ++dot)
          if (glyph[line] & (0x80 >> dot)) cell[dot] = kForeground;
        if (line_graphic && (glyph[line] & 1)) cell[ConsoleFont::kWidth] = kForeground;
      }
    }
}

}  // namespace mireldan
