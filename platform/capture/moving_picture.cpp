/*
 * Picks the writer by file name, GifFile for .gif and VideoFile for the rest, and sends frames to
 * it through one FrameSink pointer, with ConstantRate in front when a rate is set.
 */
#include "platform/capture/moving_picture.h"

namespace mireldan {

bool MovingPicture::IsGif(const std::string& path) { return HasExtension(path, ".gif"); }

bool MovingPicture::KnownName(const std::string& path) {
  return IsGif(path) || VideoFile::ContainerOf(path).has_value();
}

std::unique_ptr<MovingPicture> MovingPicture::Open(const std::string& path, const VideoSettings& settings,
                                                   std::string& error) {
  auto picture = std::make_unique<MovingPicture>();
  if (IsGif(path)) {
    picture->gif_ = GifFile::Open(path, settings.width, settings.height,
                                  settings.title + ", recorded by " + settings.software, settings.loop, error);
    picture->frames_ = picture->gif_.get();
  } else {
    picture->video_ = VideoFile::Open(path, settings, error);
    picture->frames_ = picture->video_.get();
  }
  if (!picture->frames_) return nullptr;
  // After the null check, since ConstantRate keeps a reference to the sink; rate 0 leaves the
  // frames their own times.
  if (settings.rate) picture->rate_.emplace(*picture->frames_, settings.rate);
  return picture;
}

}  // namespace mireldan
