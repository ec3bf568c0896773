/*
 * Writes text into a mask by scaling each letter's strokes to the cap height, smoothing them into
 * paths and stamping a nib at each path point. Letters run left to right from a shared pen
 * position, while a running seed varies the unevenness from stroke to stroke. A character without
 * a shape, spaces included, ends the program.
 */
#include "tools/draw_pictures/brush_letters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace mireldan::art {

namespace {

// Letter shapes in units of the cap height: x rightwards, y downwards from
// the cap line (0) to the base line (1). Each stroke is one pen movement.
struct Letter {
  char letter;
  double width;
  std::vector<std::vector<Point>> strokes;
};

// Built on the first call and kept until the program ends, so references handed out by Find stay
// valid.
const std::vector<Letter>& Letters() {
  static const std::vector<Letter> letters = {
      {'A', 0.70, {{{0.02, 1.0}, {0.35, 0.0}}, {{0.35, 0.0}, {0.68, 1.0}}, {{0.16, 0.64}, {0.36, 0.6}, {0.55, 0.62}}}},
      {'D',
       0.66,
       {{{0.08, 0.0}, {0.07, 1.0}},
        {{0.06, 0.03}, {0.32, 0.02}, {0.56, 0.22}, {0.62, 0.55}, {0.5, 0.86}, {0.24, 1.0}, {0.05, 0.98}}}},
      {'E',
       0.56,
       {{{0.08, 0.0}, {0.07, 1.0}},
        {{0.06, 0.03}, {0.5, 0.0}},
        {{0.08, 0.5}, {0.4, 0.47}},
        {{0.06, 0.98}, {0.54, 0.95}}}},
      {'I', 0.22, {{{0.11, 0.0}, {0.1, 1.0}}}},
      {'L', 0.54, {{{0.08, 0.0}, {0.07, 1.0}}, {{0.06, 0.98}, {0.52, 0.93}}}},
      {'M',
       0.80,
       {{{0.04, 1.0}, {0.1, 0.0}}, {{0.1, 0.0}, {0.4, 0.72}}, {{0.4, 0.72}, {0.68, 0.0}}, {{0.68, 0.0}, {0.76, 1.0}}}},
      {'N', 0.66, {{{0.05, 1.0}, {0.07, 0.0}}, {{0.07, 0.0}, {0.58, 1.0}}, {{0.58, 1.0}, {0.61, 0.0}}}},
      {'R',
       0.62,
       {{{0.08, 0.0}, {0.07, 1.0}},
        {{0.06, 0.03}, {0.34, 0.0}, {0.5, 0.14}, {0.49, 0.34}, {0.3, 0.48}, {0.08, 0.5}},
        {{0.26, 0.48}, {0.44, 0.74}, {0.6, 1.0}}}},
  };
  return letters;
}

const Letter& Find(char letter) {
  for (const Letter& shape : Letters())
    if (shape.letter == letter) return shape;
  std::fprintf(stderr, "no brush letter for '%c'\n", letter);
  std::exit(1);
}

constexpr double kGap = 0.12;                              // between letters, in cap heights
constexpr double kNibAngle = 25 * std::numbers::pi / 180;  // pen held at 25 degrees
constexpr double kNibLength = 0.17;                        // in cap heights
constexpr double kHairline = 0.05;

}  // namespace

Mask DrawBrushText(const BrushText& text) {
  Mask out;
  double pen_x = 0;
  uint32_t seed = text.seed;
  for (size_t n = 0; n < text.text.size(); ++n) {
    const Letter& shape = Find(text.text[n]);
    // No two letters sit quite on the same line.
    const double hop = 0.04 * text.height * Wobble(n * 1.7, text.seed + 31);
    // The hop is fixed per letter, so its strokes shift together and stay joined.
    for (const auto& stroke : shape.strokes) {
      // Counts on across letters, so a repeated letter gets other seeds for its strokes.
      ++seed;
      std::vector<Point> through;
      for (const Point& p : stroke) {
        const double y = p.y * text.height;
        // Lean grows with height above the base line: at height 40 and slant 0.2 the cap line
        // moves 8 pixels right and the base line none.
        through.push_back({text.origin.x + pen_x + p.x * text.height + (text.height - y) * text.slant,
                           text.origin.y - text.height + y + hop});
      }
      const std::vector<Point> path = SmoothPath(through);
      // The full length is needed first, because pressure depends on the fraction of the stroke
      // covered so far.
      double travelled = 0, total = 0;
      for (size_t i = 1; i < path.size(); ++i)
        total += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
      for (size_t i = 0; i < path.size(); ++i) {
        if (i) travelled += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        // A path of no length stays at 0 instead of dividing by zero.
        const double t = total > 0 ? travelled / total : 0;
        // Pressure swells in the middle of a stroke and lifts at its ends.
        const double pressure = 0.75 + 0.25 * std::sin(t * std::numbers::pi) + 0.12 * Wobble(travelled / 9, seed);
        // Sideways drift in pixels, not scaled by the letter height; the seed offset gives it a
        // different seed from the pressure.
        const double drift = 0.7 * Wobble(travelled / 14, seed + 977);
        // Direction comes from the points on either side; at the ends the point itself stands in
        // for the missing neighbour.
        const Point a = path[i > 0 ? i - 1 : 0], b = path[i + 1 < path.size() ? i + 1 : i];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        // Unit vector across the stroke, or zero where the neighbours coincide.
        const Point normal = length > 0 ? Point{-dy / length, dx / length} : Point{0, 0};
        // Pressure changes only the nib's length: at height 40 it is 6.8 pixels at pressure 1,
        // while the hairline stays 2.
        StampNib(out, {path[i].x + normal.x * drift, path[i].y + normal.y * drift}, kNibLength * text.height * pressure,
                 -kNibAngle, kHairline * text.height);
      }
    }
    // At height 100 an 'I' advances the pen by (0.22 + 0.12) * 100 = 34 pixels.
    pen_x += (shape.width + kGap) * text.height;
  }
  return out;
}

}  // namespace mireldan::art
