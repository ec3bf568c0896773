// Credits in block letters on a bevelled diamond; the lower words are turned
// over, as on a playing card.
#include <cmath>

#include "tools/draw_pictures/block_font.h"
#include "tools/draw_pictures/pictures.h"

namespace mireldan::art {

namespace {

// The diamond fills columns 69..251 and rows 39..160; the half width is a
// little over 91.5 so that the pixels at the side tips are covered.
constexpr Point kCentre{160.5, 100.0};
constexpr double kHalfWidth = 92.2, kHalfHeight = 61.0;

// The diamond with its sides moved inwards by inset pixels.
Mask Diamond(double inset) {
  const double scale = 1 - inset * std::hypot(kHalfWidth, kHalfHeight) / (kHalfWidth * kHalfHeight);
  const double w = kHalfWidth * scale, h = kHalfHeight * scale;
  return FillPolygon(
      {{kCentre.x, kCentre.y - h}, {kCentre.x + w, kCentre.y}, {kCentre.x, kCentre.y + h}, {kCentre.x - w, kCentre.y}});
}

// A four-pointed twinkle in the black corners around the diamond.
void Twinkle(Picture& picture, int x, int y, int reach) {
  Mask arms, core;
  for (int d = -reach; d <= reach; ++d) arms.Set(x + d, y), arms.Set(x, y + d);
  core.Set(x, y);
  if (reach > 2) core.Set(x - 1, y), core.Set(x + 1, y), core.Set(x, y - 1), core.Set(x, y + 1);
  Paint(picture, arms, 4);
  Paint(picture, core, 7);
}

struct Word {
  BlockText text;
  int top;
};

}  // namespace

Picture DrawClosingPicture() {
  Picture picture{};
  const Mask outer = Diamond(0), bevel_inner = Diamond(7), face = Diamond(8), inlay = Diamond(12) - Diamond(13);

  // Bevel lit from the top left, cut from the face by a black groove.
  Paint(picture, outer - bevel_inner, [](int x, int y) -> uint8_t {
    const bool left = x + 0.5 < kCentre.x, top = y + 0.5 < kCentre.y;
    return top ? (left ? 7 : 4) : (left ? 3 : 1);
  });
  // The face darkens downwards, dithered.
  Paint(picture, face, [](int x, int y) -> uint8_t {
    const double depth = (y + 0.5 - (kCentre.y - kHalfHeight)) / (2 * kHalfHeight);
    if (depth * 2.2 - 0.2 < Bayer(x, y)) return 4;
    return depth * 1.6 - 0.5 > Bayer(x, y) ? 1 : 3;
  });
  Paint(picture, inlay, 11);

  const Word words[] = {
      {{"CODE", 2, 1, 2, false}, 54},     {{"MUSIC", 2, 1, 2, false}, 72}, {{"MIRELDAN", 3, 1, 3, false}, 89},
      {{"GRAPHICS", 2, 1, 2, true}, 116}, {{"1995", 2, 1, 2, true}, 134},
  };
  for (const Word& word : words) {
    const int left = static_cast<int>(kCentre.x) - BlockTextWidth(word.text) / 2;
    const Mask letters = DrawBlockText(word.text, left, word.top);
    const bool big = word.text.cell == 3;
    // Letters stand out of the face: a black block edge below and to the right.
    Mask depth = Grow(letters, 1);
    for (int d = 1; d <= (big ? 3 : 2); ++d) depth |= Shift(letters, d, d);
    Paint(picture, depth - letters, 0);
    Paint(picture, letters, [&](int x, int y) -> uint8_t {
      if (!letters.At(x, y - 1)) return 7;
      return big ? 11 : 6;
    });
  }

  Twinkle(picture, 92, 54, 4);
  Twinkle(picture, 232, 62, 3);
  Twinkle(picture, 78, 140, 2);
  Twinkle(picture, 224, 146, 4);
  Twinkle(picture, 246, 120, 2);
  return picture;
}

}  // namespace mireldan::art
