#pragma once
// The text screen as the VGA draws it in mode 3: 80 x 25 cells of 9 x 16 dots
// (720 x 400), each glyph's 8 columns and a blank ninth, light grey on black.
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

  explicit TextRaster(const ConsoleFont& font) : font_(font) {}

  // kWidth x kHeight indices into Colours().
  void Draw(const TextScreen& text, uint8_t* pixels) const;
  // The DAC as mode 3 leaves it, for the two colours the screen uses.
  static const DacColours& Colours();

 private:
  const ConsoleFont& font_;
};

}  // namespace mireldan
