/*
 * Turns a string into a pixel mask by looking up each letter's 5 x 7 pattern and stamping a square
 * for each '#'. The width and height functions give the box of the whole text, and drawing uses
 * that same box to turn text upside down, so all three must agree on cell, gap and bold. A
 * character without a pattern, other than a space, ends the program.
 */
#include "tools/draw_pictures/block_font.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace mireldan::art {

namespace {

struct Glyph {
  char letter;
  std::array<std::string_view, kGlyphRows> rows;
};

constexpr Glyph kGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
};

// Linear search through the table. The reference points into static data, so callers may keep it.
const Glyph& Find(char letter) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.letter == letter) return glyph;
  std::fprintf(stderr, "no block glyph for '%c'\n", letter);
  std::exit(1);
}

// Squares are cell + bold wide but only cell apart, so bold counts once, for the last row: cell 2
// and bold 1 give 7 * 2 + 1 = 15.
int BlockTextHeight(const BlockText& text) { return kGlyphRows * text.cell + text.bold; }

}  // namespace

// Gaps lie only between letters: "CODE" with cell 2, gap 2 and bold 1 is 40 + 6 + 1 = 47 wide.
int BlockTextWidth(const BlockText& text) {
  const int count = static_cast<int>(text.text.size());
  return count * kGlyphColumns * text.cell + (count - 1) * text.gap + text.bold;
}

Mask DrawBlockText(const BlockText& text, int left, int top) {
  const int width = BlockTextWidth(text), height = BlockTextHeight(text);
  Mask out;
  int origin = 0;
  for (char letter : text.text) {
    // A space has no glyph, so it must not reach Find; it still advances the origin below.
    if (letter != ' ') {
      const Glyph& glyph = Find(letter);
      for (int row = 0; row < kGlyphRows; ++row)
        for (int column = 0; column < kGlyphColumns; ++column) {
          if (glyph.rows[row][column] != '#') continue;
          for (int y = 0; y < text.cell + text.bold; ++y)
            for (int x = 0; x < text.cell + text.bold; ++x) {
              // Position inside the unturned box. Turning mirrors both axes within it: at width
              // 47, u = 0 lands on left + 46 and u = 46 on left.
              const int u = origin + column * text.cell + x, v = row * text.cell + y;
              if (text.upside_down)
                out.Set(left + width - 1 - u, top + height - 1 - v);
              else
                out.Set(left + u, top + v);
            }
        }
    }
    origin += kGlyphColumns * text.cell + text.gap;
  }
  return out;
}

}  // namespace mireldan::art
