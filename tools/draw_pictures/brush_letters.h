#pragma once
// Capitals written with a flat pen: strokes thick and thin by their direction,
// a little uneven in pressure and never quite straight.
#include <string_view>

#include "tools/draw_pictures/raster.h"

namespace mireldan::art {

struct BrushText {
  std::string_view text;
  Point origin;   // bottom left of the first letter
  double height;  // cap height in pixels
  double slant;   // sideways lean of the top per unit of height
  uint32_t seed;  // varies the wobble
};

Mask DrawBrushText(const BrushText& text);

}  // namespace mireldan::art
