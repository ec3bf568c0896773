#pragma once
// The off-screen image and the colour table.
#include <array>
#include <cstdint>

namespace mireldan {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;

// 200 rows of 320 palette indices, top row first; (x, y) at 320 y + x. The
// built-in pictures have the same layout.
using Picture = std::array<uint8_t, kScreenBytes>;
using FrameBuffer = Picture;

struct PaletteEntry {
  uint8_t red, green, blue;  // 6-bit intensities, 0..63
  bool operator==(const PaletteEntry&) const = default;
};
using Palette = std::array<PaletteEntry, 256>;

// Entries 0..15, the only colours the pictures use.
// clang-format off
inline constexpr std::array<PaletteEntry, 16> BaseColours = {{
    {0, 0, 0},    {15, 5, 2},   {15, 10, 6},  {20, 15, 10}, {25, 20, 15}, {30, 25, 20},
    {35, 30, 25}, {40, 35, 30}, {22, 15, 15}, {63, 63, 63}, {0, 0, 0},    {20, 30, 40},
    {63, 20, 20}, {30, 15, 10}, {23, 10, 0},  {63, 63, 63},
}};
// clang-format on

}  // namespace mireldan
