/*
 * Turns shapes into pixel coverage and coverage into palette indices. Polygons and discs claim a
 * pixel by its centre, half a pixel in from its corner, and longer strokes are runs of overlapping
 * discs. Masks are then grown, shifted, merged or subtracted, and Paint is the step that writes
 * them into a Picture, so a later Paint covers an earlier one. Drawing over the screen edge is
 * harmless because Mask drops pixels outside it.
 */
#include "tools/draw_pictures/raster.h"

#include <algorithm>
#include <cmath>

namespace mireldan::art {

Mask& Mask::operator|=(const Mask& other) {
  for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
  return *this;
}

Mask Mask::operator-(const Mask& other) const {
  Mask out;
  for (size_t i = 0; i < bits_.size(); ++i) out.bits_[i] = bits_[i] & !other.bits_[i];
  return out;
}

Mask Grow(const Mask& mask, double radius) {
  const int reach = static_cast<int>(std::ceil(radius));
  // The result needs its own mask: growing in place would let freshly set pixels spread again as
  // the scan reaches them.
  Mask out;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!mask.At(x, y)) continue;
      // The 0.01 absorbs rounding in the squared radius. Radius 1 adds the four direct neighbours
      // but no diagonals, whose squared distance is 2.
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
          if (dx * dx + dy * dy <= radius * radius + 0.01) out.Set(x + dx, y + dy);
    }
  return out;
}

Mask Shift(const Mask& mask, int dx, int dy) {
  Mask out;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (mask.At(x, y)) out.Set(x + dx, y + dy);
  return out;
}

Mask FillPolygon(const std::vector<Point>& corners) {
  Mask out;
  for (int y = 0; y < kScreenHeight; ++y) {
    const double cy = y + 0.5;
    std::vector<double> crossings;
    for (size_t i = 0; i < corners.size(); ++i) {
      const Point a = corners[i], b = corners[(i + 1) % corners.size()];
      // The half-open test counts a corner lying exactly on the scan line once, which keeps the
      // crossings in pairs. It also skips level edges, so the division never sees b.y equal to
      // a.y.
      if ((a.y <= cy) != (b.y <= cy)) crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    // The left crossing is included and the right one excluded: crossings at 2.5 and 5.5 fill
    // columns 2, 3 and 4.
    for (size_t i = 0; i + 1 < crossings.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(crossings[i] - 0.5)); x + 0.5 < crossings[i + 1]; ++x) out.Set(x, y);
  }
  return out;
}

void StampDisc(Mask& mask, Point centre, double radius) {
  const int reach = static_cast<int>(std::ceil(radius)) + 1;
  const int cx = static_cast<int>(std::floor(centre.x)), cy = static_cast<int>(std::floor(centre.y));
  for (int y = cy - reach; y <= cy + reach; ++y)
    for (int x = cx - reach; x <= cx + reach; ++x) {
      const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
      // A small disc can miss every pixel centre: radius 0.3 at (10, 10) sets nothing, the nearest
      // centres being about 0.71 away.
      if (dx * dx + dy * dy <= radius * radius) mask.Set(x, y);
    }
}

void StampNib(Mask& mask, Point centre, double length, double angle, double thickness) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  // Discs sit less than half a pixel apart, and the extra step keeps the divisor above zero for a
  // zero length. Length 3 gives 7 steps of about 0.43.
  const int steps = static_cast<int>(std::ceil(length * 2)) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = (static_cast<double>(i) / steps - 0.5) * length;
    StampDisc(mask, {centre.x + ux * t, centre.y + uy * t}, thickness / 2);
  }
}

std::vector<Point> SmoothPath(const std::vector<Point>& through) {
  std::vector<Point> out;
  // Also covers an empty list, for which back() below would be invalid.
  if (through.size() < 2) return through;
  for (size_t i = 0; i + 1 < through.size(); ++i) {
    const Point p0 = through[i == 0 ? 0 : i - 1], p1 = through[i], p2 = through[i + 1];
    const Point p3 = through[std::min(i + 2, through.size() - 1)];
    // Two samples per pixel of straight distance, and at least two so that coincident points do
    // not divide by zero.
    const int steps = std::max(2, static_cast<int>(std::hypot(p2.x - p1.x, p2.y - p1.y) * 2));
    // Stops short of t = 1, which is the next segment's t = 0; the very last point is appended
    // after the loop.
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / steps, t2 = t * t, t3 = t2 * t;
      auto blend = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
      };
      out.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  out.push_back(through.back());
  return out;
}

namespace {

double Lattice(int n, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u ^ seed * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The low 16 bits, 0..65535, map onto -1..1 with both ends reachable.
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

}  // namespace

double Wobble(double t, uint32_t seed) {
  // floor, not a plain cast, keeps f in 0..1 for negative t: -0.25 gives n = -1 and f = 0.75. The
  // cubic is flat at whole numbers, so neighbouring spans join without a kink.
  const int n = static_cast<int>(std::floor(t));
  const double f = t - n, smooth = f * f * (3 - 2 * f);
  return Lattice(n, seed) + (Lattice(n + 1, seed) - Lattice(n, seed)) * smooth;
}

void Paint(Picture& picture, const Mask& mask, uint8_t index) {
  Paint(picture, mask, [index](int, int) { return index; });
}

void Paint(Picture& picture, const Mask& mask, const std::function<uint8_t(int x, int y)>& index) {
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (mask.At(x, y)) picture[y * kScreenWidth + x] = index(x, y);
}

double Bayer(int x, int y) {
  static constexpr int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // The half step centres the thresholds, from 1/32 to 31/32, so a level of 0 stays below them all
  // and a level of 1 above.
  return (kOrder[y & 3][x & 3] + 0.5) / 16.0;
}

}  // namespace mireldan::art
