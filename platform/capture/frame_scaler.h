#pragma once
// A frame brought to an output size with sharp pixels: the picture fills the
// largest 4:3 rectangle the size holds, centred, with square output pixels and
// black bars where the size's shape is not 4:3. Each output pixel shows one
// source pixel, never a blend: source x = output x * source width / rectangle
// width, rounded down, and so for y. Rows are made one at
// a time, and a row that shows the same source row as the one above is copied,
// so a large size costs one output frame and no more.
#include <cstdint>
#include <vector>

#include "platform/capture/shown_frame.h"

namespace mireldan {

struct OutputRect {
  int x, y, width, height;
};

class FrameScaler {
 public:
  FrameScaler(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Where the picture goes; the rest is black.
  const OutputRect& Picture() const { return rect_; }

  // The rectangle's indices alone, `stride` bytes a row.
  void Indices(const ShownFrame& frame, uint8_t* out, int stride);
  // The whole output as blue, green, red, unused bytes.
  void Bgr0(const ShownFrame& frame, uint8_t* out, int stride);
  // The whole output as BT.601 limited-range Y, U and V, chroma halved both
  // ways (the average of each 2 x 2 block).
  void Yuv420(const ShownFrame& frame, uint8_t* const planes[3], const int strides[3]);

 private:
  // The source row each output row of the rectangle shows, and the source
  // column of each output column.
  void Map(const ShownFrame& frame);
  int SourceRow(int y) const { return (y - rect_.y) * source_height_ / rect_.height; }
  bool InPicture(int y) const { return y >= rect_.y && y < rect_.y + rect_.height; }

  int width_, height_;
  OutputRect rect_;
  int source_width_ = 0, source_height_ = 0;
  std::vector<int> columns_;
};

}  // namespace mireldan
