// Two brush-written words over a big question mark whose dot is a red disc.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tools/draw_pictures/brush_letters.h"
#include "tools/draw_pictures/pictures.h"

namespace mireldan::art {

namespace {

struct Hook {
  Mask body;
  Picture shade{};  // per pixel: 2 away from the light, 14 in the middle, 13 and 5 towards it
};

// The hook and stem of the question mark, swelling like a brush stroke and
// starting from a ball.
Hook QuestionHook() {
  constexpr Point kCentre{163, 90};
  constexpr double kRadius = 27;
  std::vector<Point> through;
  for (int step = 0; step <= 10; ++step) {
    const double angle = std::numbers::pi * (200 - 250 * step / 10.0) / 180;
    through.push_back({kCentre.x + kRadius * std::cos(angle), kCentre.y - kRadius * std::sin(angle)});
  }
  for (const Point p : {Point{176, 114}, Point{173, 119}, Point{172, 123}}) through.push_back(p);
  const std::vector<Point> path = SmoothPath(through);
  std::vector<double> radii;
  for (size_t i = 0; i < path.size(); ++i) {
    const double t = static_cast<double>(i) / (path.size() - 1);
    radii.push_back(6.5 + 4 * std::sin(std::numbers::pi * std::pow(t, 0.8)) + 0.4 * Wobble(i / 6.0, 5));
  }
  radii.front() = 10.5;  // the ball the stroke starts from

  // Shaded as a tube lit from the top left: each pixel takes its side of the
  // nearest point of the stroke's middle line.
  Hook hook;
  std::vector<double> nearest(kScreenBytes, 1e9);
  for (size_t i = 0; i < path.size(); ++i) {
    const Point c = path[i];
    const double r = radii[i];
    for (int y = static_cast<int>(c.y - r) - 1; y <= c.y + r + 1; ++y)
      for (int x = static_cast<int>(c.x - r) - 1; x <= c.x + r + 1; ++x) {
        const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y, d = std::hypot(dx, dy);
        if (d > r || x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) continue;
        hook.body.Set(x, y);
        if (nearest[y * kScreenWidth + x] <= d) continue;
        nearest[y * kScreenWidth + x] = d;
        const double light = -(dx * 0.6 + dy * 0.8) / r;
        hook.shade[y * kScreenWidth + x] = light > 0.75 ? 5 : light > 0.3 ? 13 : light > -0.45 ? 14 : 2;
      }
  }
  return hook;
}

}  // namespace

Picture DrawLogoTexture() {
  Picture picture{};
  const Hook hook = QuestionHook();
  const Point dot_centre{172, 140};
  Mask dot;
  StampDisc(dot, dot_centre, 7.5);

  const BrushText words[] = {
      {"MIREL", {55, 119}, 32, 0.18, 11},
      {"DAN", {183, 121}, 33, 0.18, 29},
  };
  Mask letters;
  for (const BrushText& word : words) letters |= DrawBrushText(word);

  // Question mark: rust lit from the top left inside a dark rim.
  Paint(picture, Grow(hook.body, 1), 1);
  Paint(picture, hook.body, [&](int x, int y) { return hook.shade[y * kScreenWidth + x]; });
  Paint(picture, Grow(dot, 1), 1);
  Paint(picture, dot, [&](int x, int y) -> uint8_t {
    const double dx = x + 0.5 - dot_centre.x, dy = y + 0.5 - dot_centre.y;
    if ((dx + 3.5) * (dx + 3.5) + (dy + 3.5) * (dy + 3.5) < 4.5) return 9;
    return dx + dy > 9 ? 13 : 12;
  });

  // Words: drop shadow, dark outline, a light-to-dark fill whose bands wander
  // like hand shading, and a white rim where the light falls.
  const Mask rim = Grow(letters, 1);
  Paint(picture, Shift(rim, 2, 3) - rim, 8);
  Paint(picture, rim - letters, 1);
  Paint(picture, letters, [&](int x, int y) -> uint8_t {
    if (!letters.At(x - 1, y - 1) && (!letters.At(x - 1, y) || !letters.At(x, y - 1))) return 9;
    const BrushText& word = x < 176 ? words[0] : words[1];
    const double depth = (y - (word.origin.y - word.height) + 2.5 * Wobble(x / 7.0, word.seed)) / word.height;
    static constexpr uint8_t kRamp[] = {7, 7, 7, 6, 6, 5, 5, 4, 4, 3};
    return kRamp[std::clamp(static_cast<int>(depth * 10), 0, 9)];
  });
  return picture;
}

}  // namespace mireldan::art
