#pragma once
// The text screen as the VGA draws it in mode 3: 80 x 25 cells of 9 x 16 dots
// (720 x 400), light grey on black. The ninth column repeats the eighth for
// the line-graphics codes 0xC0 to 0xDF, so that their lines join, and is
// blank for the rest.
#include <array>
#include <cstdint>

#include "platform/capture/console_font.h"
#include "platform/capture/text_screen.h"
#include "platform/vga/vga.h"

namespace mireldan {

class TextRaster {
 public:
  static constexpr int kCellWidth = 9;
  static constexpr int kWidth = TextScreen::kColumns * kCellWidth, kHeight = TextScreen::kRows * ConsoleFont::kHeight;
  static constexpr uint8_t kBackground = 0, kForeground = 7;

  static constexpr uint8_t kFirstLineGraphic = 0xC0, kLastLineGraphic = 0xDF;

  explicit TextRaster(const ConsoleFont& font = VgaFont) : font_(font) {}

  // kWidth x kHeight indices into Colours().
  void Draw(const TextScreen& text, uint8_t* pixels) const;
  // The DAC as mode 3 leaves it, for the two colours the screen uses.
  static const DacColours& Colours();

 private:
  const ConsoleFont& font_;
};

}  // namespace mireldan
