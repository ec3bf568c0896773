// The 486's logo row, built as 32-bit code and run here, against the row as
// written down: column x takes source[index[x]] unless it is zero. Random
// rows with about every third texel transparent, starting on any byte.
// Only C headers: the 32-bit C++ library headers are not all installed.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "video/logo.h"
#include "video/logo_row.h"

namespace {

uint32_t state = 486;
uint32_t Noise() {  // xorshift
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint8_t source[64000], out[640], expected[640];
uint32_t index_of[mireldan::kLogoColumns];

}  // namespace

int main() {
  constexpr int kRows = 20000;
  int failed = 0;
  for (int row = 0; row < kRows; ++row) {
    if (row % 100 == 0)
      for (uint8_t& texel : source) texel = static_cast<uint8_t>(Noise() % 3 == 0 ? 0 : 1 + Noise() % 255);
    for (uint32_t& at : index_of) at = Noise() % sizeof source;
    for (uint8_t& pixel : out) pixel = static_cast<uint8_t>(Noise());
    std::memcpy(expected, out, sizeof out);
    const uint32_t offset = Noise() % 4;
    for (int x = 0; x < mireldan::kLogoColumns; ++x)
      if (const uint8_t texel = source[index_of[x]]) expected[offset + x] = texel;
    mireldan::DrawLogoRowWords(source, index_of, out + offset);
    if (std::memcmp(out, expected, sizeof out)) ++failed;
  }
  std::printf("%d passed, %d failed\n", kRows - failed, failed);
  return failed != 0;
}
