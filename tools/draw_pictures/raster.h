#pragma once
// Coverage masks and the few drawing operations the pictures are made of.
// Everything is deterministic: the same calls give the same pixels.
#include <cstdint>
#include <functional>
#include <vector>

#include "video/frame.h"

namespace mireldan::art {

struct Point {
  double x, y;
};

// One flag per screen pixel; outside reads as clear.
class Mask {
 public:
  Mask() : bits_(kScreenBytes, 0) {}
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight && bits_[y * kScreenWidth + x];
  }
  void Set(int x, int y) {
    if (x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight) bits_[y * kScreenWidth + x] = 1;
  }

  Mask& operator|=(const Mask& other);
  Mask operator-(const Mask& other) const;  // set here, clear in other

 private:
  std::vector<uint8_t> bits_;
};

// Grows a mask by a disc of the given radius.
Mask Grow(const Mask& mask, double radius);
Mask Shift(const Mask& mask, int dx, int dy);

// Pixel centres inside the polygon (even-odd rule).
Mask FillPolygon(const std::vector<Point>& corners);
void StampDisc(Mask& mask, Point centre, double radius);
// A flat nib: the segment of the given length at a fixed angle.
void StampNib(Mask& mask, Point centre, double length, double angle, double thickness);

// Points along a Catmull-Rom curve through the given points, about a pixel
// apart, with the first and last repeated as end tangents.
std::vector<Point> SmoothPath(const std::vector<Point>& through);

// Smooth deterministic noise in -1..1 along one axis, keyed by a seed.
double Wobble(double t, uint32_t seed);

// Paints index over every pixel of the mask.
void Paint(Picture& picture, const Mask& mask, uint8_t index);
// Paints the mask with an index chosen per pixel.
void Paint(Picture& picture, const Mask& mask, const std::function<uint8_t(int x, int y)>& index);

// 4 x 4 ordered-dither threshold for (x, y), in 0..1.
double Bayer(int x, int y);

}  // namespace mireldan::art
