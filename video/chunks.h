#pragma once
// The compiler's portable vector types by width, for the chunked paths of the
// plasma and the logo: SSE2 or SIMD128 registers at 16 bytes, AVX2 ones at 32
// where the caller is built for them.
#include <cstdint>
#include <cstring>
#include <utility>

namespace mireldan {

// Spelt out for each width: the vector attribute on a type that depends on a
// template is not kept.
template <int kChunk>
struct Chunk;
template <>
struct Chunk<16> {
  using Pixels = uint8_t __attribute__((vector_size(16)));
  using Lifts = int8_t __attribute__((vector_size(16)));  // signed compares are the cheap ones
};
template <>
struct Chunk<32> {
  using Pixels = uint8_t __attribute__((vector_size(32)));
  using Lifts = int8_t __attribute__((vector_size(32)));
};

// Vectors in and out of memory. By reference, not by value: a 32-byte
// vector passed outside AVX2 code would change the calling convention.
template <class Vector>
[[gnu::always_inline]] inline void LoadInto(Vector& v, const void* from) {
  std::memcpy(&v, from, sizeof v);
}

template <class Vector>
[[gnu::always_inline]] inline void StoreFrom(void* to, const Vector& v) {
  std::memcpy(to, &v, sizeof v);
}

// A cell is one byte doubled into a pair of pixels: the chunk's first half
// of cells makes the left pixels, its second half the right ones.
template <class Pixels, size_t... kPixel>
[[gnu::always_inline]] inline void Double(const Pixels& value, Pixels& left, Pixels& right,
                                          std::index_sequence<kPixel...>) {
  left = __builtin_shufflevector(value, value, (kPixel / 2)...);
  right = __builtin_shufflevector(value, value, (sizeof(Pixels) / 2 + kPixel / 2)...);
}

// Chunk `j` of a row pair's cells, the two waves' walks and the row's base
// summed, as left and right pixels.
template <class Pixels>
[[gnu::always_inline]] inline void CellPixels(const uint8_t* wave_a, const uint8_t* wave_b, uint8_t base, int j,
                                              Pixels& left, Pixels& right) {
  Pixels value, other;
  LoadInto(value, wave_a + j);
  LoadInto(other, wave_b + j);
  value += other + base;
  Double(value, left, right, std::make_index_sequence<sizeof(Pixels)>());
}

// A row pair of cells, each cell on both rows.
template <class Pixels>
[[gnu::always_inline]] inline void DrawCellRows(const uint8_t* wave_a, const uint8_t* wave_b, uint8_t base, int cells,
                                                int row_bytes, uint8_t* top) {
  constexpr int kChunk = sizeof(Pixels);
  for (int j = 0; j < cells; j += kChunk) {
    Pixels left, right;
    CellPixels(wave_a, wave_b, base, j, left, right);
    StoreFrom(top + 2 * j, left);
    StoreFrom(top + 2 * j + kChunk, right);
    StoreFrom(top + row_bytes + 2 * j, left);
    StoreFrom(top + row_bytes + 2 * j + kChunk, right);
  }
}

// A chunk of logo texels: each pixel takes the texture row of its own lift,
// rise rows above `row`; the rows up to kSpread above are read in full and
// chosen by mask.
template <int kSpread, class Pixels, class Lifts>
[[gnu::always_inline]] inline void GatherTexels(Pixels& texel, const Lifts& rise, const uint8_t* row, int row_bytes) {
  LoadInto(texel, row);
  for (int k = 1; k <= kSpread; ++k) {
    Pixels higher;
    LoadInto(higher, row + k * row_bytes);
    texel = rise >= static_cast<int8_t>(k) ? higher : texel;
  }
}

}  // namespace mireldan
