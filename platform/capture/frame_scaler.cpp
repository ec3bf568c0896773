/*
 * Scales indexed frames to a fixed output size by picking source pixels, and writes them as
 * indices, BGR or planar YUV. The constructor fixes the 4:3 rectangle; the output methods first
 * call Map, which rebuilds the column table only when the source size changes. Bgr0 and Yuv420
 * convert the 256 colours once a frame, so that their pixel loops only look them up.
 */
#include "platform/capture/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/capture/frame_png.h"

namespace mireldan {
namespace {

constexpr int kAspectWidth = 4, kAspectHeight = 3;

// The largest 4:3 rectangle in width x height, centred, on even coordinates
// so that chroma blocks do not straddle its edges.
OutputRect PictureRect(int width, int height) {
  OutputRect rect;
  // For 1920 x 1080, 5760 > 4320 makes the height the limit: the rectangle is 1440 x 1080 at x =
  // 240.
  if (int64_t{width} * kAspectHeight > int64_t{height} * kAspectWidth) {
    rect.height = height;
    rect.width = std::min(width, (height * kAspectWidth / kAspectHeight + 1) & ~1);
  } else {
    rect.width = width;
    // Rounding up to even can pass the output's edge: 12 x 9 gives 10, which the minimum brings
    // back to 9.
    rect.height = std::min(height, (width * kAspectHeight / kAspectWidth + 1) & ~1);
  }
  // The division comes before the mask: 1366 x 768 leaves 342 columns, half is 171, and x becomes
  // 170.
  rect.x = (width - rect.width) / 2 & ~1;
  rect.y = (height - rect.height) / 2 & ~1;
  return rect;
}

struct Rgb {
  int red, green, blue;
};
Rgb ColourOf(const DacEntry& entry) { return {DacTo8Bit(entry.red), DacTo8Bit(entry.green), DacTo8Bit(entry.blue)}; }

// BT.601 in 8-bit limited range, as integers scaled by 256; chroma before its
// offset, so that four can be summed.
int Luma(const Rgb& c) { return ((66 * c.red + 129 * c.green + 25 * c.blue + 128) >> 8) + 16; }
// In both differences the factors sum to 0, so greys come out neutral.
int BlueDifference(const Rgb& c) { return -38 * c.red - 74 * c.green + 112 * c.blue; }
int RedDifference(const Rgb& c) { return 112 * c.red - 94 * c.green - 18 * c.blue; }

}  // namespace

FrameScaler::FrameScaler(int width, int height) : width_(width), height_(height), rect_(PictureRect(width, height)) {}

void FrameScaler::Map(const ShownFrame& frame) {
  if (frame.width == source_width_ && frame.height == source_height_) return;
  source_width_ = frame.width;
  source_height_ = frame.height;
  columns_.resize(rect_.width);
  // For 320 columns on 1440, output column 4 takes source 0, column 5 source 1, and the last,
  // 1439, source 319.
  for (int x = 0; x < rect_.width; ++x) columns_[x] = static_cast<int>(int64_t{x} * source_width_ / rect_.width);
}

void FrameScaler::Indices(const ShownFrame& frame, uint8_t* out, int stride) {
  Map(frame);
  for (int y = 0; y < rect_.height; ++y, out += stride) {
    const int source = y * source_height_ / rect_.height;
    // With 200 rows on 1080, row 5 still shows source 0 and is copied; row 6 moves on to source 1.
    if (y && source == (y - 1) * source_height_ / rect_.height) {
      std::memcpy(out, out - stride, rect_.width);
      continue;
    }
    const uint8_t* row = frame.pixels + size_t(source) * frame.width;
    for (int x = 0; x < rect_.width; ++x) out[x] = row[columns_[x]];
  }
}

void FrameScaler::Bgr0(const ShownFrame& frame, uint8_t* out, int stride) {
  Map(frame);
  uint32_t colours[256];
  for (int n = 0; n < 256; ++n) {
    const Rgb c = ColourOf((*frame.colours)[n]);
    // On a little-endian host this puts blue in the lowest byte, the order the output has in
    // memory.
    colours[n] = uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16;
  }
  for (int y = 0; y < height_; ++y, out += stride) {
    auto* pixels = reinterpret_cast<uint32_t*>(out);
    if (!InPicture(y)) {
      std::memset(out, 0, size_t{4} * width_);
    } else if (y > rect_.y && SourceRow(y) == SourceRow(y - 1)) {
      std::memcpy(out, out - stride, size_t{4} * width_);
    } else {
      const uint8_t* row = frame.pixels + size_t(SourceRow(y)) * frame.width;
      std::fill(pixels, pixels + rect_.x, 0);
      for (int x = 0; x < rect_.width; ++x) pixels[rect_.x + x] = colours[row[columns_[x]]];
      std::fill(pixels + rect_.x + rect_.width, pixels + width_, 0);
    }
  }
}

void FrameScaler::Yuv420(const ShownFrame& frame, uint8_t* const planes[3], const int strides[3]) {
  Map(frame);
  uint8_t luma[256];
  int blue[256], red[256];
  for (int n = 0; n < 256; ++n) {
    const Rgb c = ColourOf((*frame.colours)[n]);
    luma[n] = static_cast<uint8_t>(Luma(c));
    blue[n] = BlueDifference(c);
    red[n] = RedDifference(c);
  }
  constexpr uint8_t kBlackLuma = 16, kNoChroma = 128;
  // The two source rows of a chroma row; -1 for a bar.
  int previous[2] = {-2, -2};
  // One chroma row covers two luma rows, and the loops write whole 2 x 2 blocks, so width and
  // height must be even.
  for (int pair = 0; pair < height_ / 2; ++pair) {
    int sources[2];
    for (int half = 0; half < 2; ++half) sources[half] = InPicture(2 * pair + half) ? SourceRow(2 * pair + half) : -1;
    uint8_t* const y_rows[2] = {planes[0] + size_t(2 * pair) * strides[0],
                                planes[0] + size_t(2 * pair + 1) * strides[0]};
    uint8_t* const u_row = planes[1] + size_t(pair) * strides[1];
    uint8_t* const v_row = planes[2] + size_t(pair) * strides[2];
    // Both rows must match the pair above: with 200 rows on 1080, rows 10 and 11 show sources 1
    // and 2 but rows 12 and 13 both show 2, so that pair is made anew.
    if (pair && sources[0] == previous[0] && sources[1] == previous[1]) {
      std::memcpy(y_rows[0], y_rows[0] - 2 * strides[0], width_);
      std::memcpy(y_rows[1], y_rows[1] - 2 * strides[0], width_);
      std::memcpy(u_row, u_row - strides[1], width_ / 2);
      std::memcpy(v_row, v_row - strides[2], width_ / 2);
      continue;
    }
    previous[0] = sources[0];
    previous[1] = sources[1];
    if (sources[0] < 0 && sources[1] < 0) {
      std::memset(y_rows[0], kBlackLuma, width_);
      std::memset(y_rows[1], kBlackLuma, width_);
      std::memset(u_row, kNoChroma, width_ / 2);
      std::memset(v_row, kNoChroma, width_ / 2);
      continue;
    }
    // Black in the bars: luma 16, no colour difference.
    const uint8_t* rows[2];
    for (int half = 0; half < 2; ++half)
      rows[half] = sources[half] < 0 ? nullptr : frame.pixels + size_t(sources[half]) * frame.width;
    for (int x = 0; x < width_; x += 2) {
      int blue_sum = 0, red_sum = 0;
      for (int half = 0; half < 2; ++half)
        for (int dx = 0; dx < 2; ++dx) {
          const int column = x + dx - rect_.x;
          // A bar pixel adds nothing to the sums, which counts it as neutral in the block's
          // average.
          if (!rows[half] || column < 0 || column >= rect_.width) {
            y_rows[half][x + dx] = kBlackLuma;
            continue;
          }
          const uint8_t index = rows[half][columns_[column]];
          y_rows[half][x + dx] = luma[index];
          blue_sum += blue[index];
          red_sum += red[index];
        }
      // Four values scaled by 256 are divided by 1024, with 512 added to round: four full blue
      // pixels sum to 114240, which gives 112 and, with the offset, 240.
      u_row[x / 2] = static_cast<uint8_t>(((blue_sum + 512) >> 10) + kNoChroma);
      v_row[x / 2] = static_cast<uint8_t>(((red_sum + 512) >> 10) + kNoChroma);
    }
  }
}

}  // namespace mireldan
