#pragma once
// Block capitals on a 5 x 7 grid, drawn with square cells of any size.
#include <string_view>

#include "tools/draw_pictures/raster.h"

namespace mireldan::art {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

struct BlockText {
  std::string_view text;
  int cell;          // pixels per grid cell
  int bold;          // extra pixels each cell spreads right and down
  int gap;           // pixels between letters
  bool upside_down;  // turned half a circle about its own centre
};

int BlockTextWidth(const BlockText& text);
// The text's cells with the top left corner of its box at (left, top).
Mask DrawBlockText(const BlockText& text, int left, int top);

}  // namespace mireldan::art
