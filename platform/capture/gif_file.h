#pragma once
// The show as an animated GIF, exact: each frame is the part of the scaled
// picture that looks different from the frame before, with the colours it
// uses as a local colour table (and, where that is smaller, one colour more
// through which the pixels already on the screen show), so it decodes to the
// frame's pixels unchanged. Delays are whole hundredths of a second taken from the
// frames' start and end rounded on the show's time line, so their sum never
// drifts from the retrace times by more than 5 ms. Where the size is not 4:3
// the bars are the logical screen's black background.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/frame_scaler.h"
#include "platform/capture/shown_frame.h"
#include "platform/host/pending_path.h"

namespace mireldan {

class GifFile final : public FrameSink {
 public:
  // `comment` goes into the file as its comment extension; `loop`, it
  // plays over and over, else once.
  static std::unique_ptr<GifFile> Open(const std::string& path, int width, int height, const std::string& comment,
                                       bool loop, std::string& error);
  ~GifFile() override;

  void Take(const ShownFrame& frame) override;
  bool Close(std::string& error);

 private:
  GifFile(PendingPath path, int width, int height) : path_(std::move(path)), scaler_(width, height) {}
  void Put(const void* bytes, size_t count);
  void Byte(uint8_t value) { Put(&value, 1); }
  void Word(uint16_t value);
  void Header(const std::string& comment, bool loop);
  // The part of the picture whose colours differ from the frame before,
  // within the picture's rectangle.
  OutputRect Changed(const std::array<uint32_t, 256>& colours) const;
  // The bits of a colour table that holds `entries`.
  static int TableBits(size_t entries);
  // The image's indices as LZW codes of `code_size` bits at least.
  void Compress(const uint8_t* pixels, size_t count, int code_size, std::vector<uint8_t>& out);

  PendingPath path_;
  FrameScaler scaler_;
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> indices_, crop_;
  // The frame before, as it stands on the screen.
  std::vector<uint8_t> shown_;
  std::array<uint32_t, 256> shown_colours_{};
  std::vector<uint8_t> block_, see_through_crop_, see_through_block_;
  std::vector<uint16_t> codes_;
  std::vector<uint32_t> touched_;
  uint64_t shown_centiseconds_ = 0;
  bool failed_ = false;
};

}  // namespace mireldan
