#include "video/logo_row.h"

#include "video/logo.h"

namespace mireldan {
namespace {

// Four texels of a row gathered into a word; a zero texel lets the plasma
// byte under it through, chosen by a mask of the zero bytes, not a branch.
[[gnu::always_inline]] inline void DrawFourPixels(const uint8_t* source, const uint32_t* index, uint8_t* out) {
  const uint32_t texels =
      source[index[0]] | source[index[1]] << 8 | source[index[2]] << 16 | uint32_t{source[index[3]]} << 24;
  const uint32_t zero = ~(((texels & 0x7F7F7F7F) + 0x7F7F7F7F) | texels) & 0x80808080;
  // A lane's bit 7, doubled less itself moved down to bit 0, fills the lane;
  // the top lane's carry falls out of the word.
  const uint32_t keep = (zero << 1) - (zero >> 7);
  uint32_t pixels;
  __builtin_memcpy(&pixels, out, sizeof pixels);
  pixels = (pixels & keep) | texels;
  __builtin_memcpy(out, &pixels, sizeof pixels);
}

}  // namespace

void DrawLogoRowWords(const uint8_t* source, const uint32_t* index, uint8_t* out) {
  for (int x = 0; x + 4 <= kLogoColumns; x += 4) DrawFourPixels(source, index + x, out + x);
  // The last word overlaps the one before; a pixel drawn twice is unchanged.
  DrawFourPixels(source, index + kLogoColumns - 4, out + kLogoColumns - 4);
}

}  // namespace mireldan
