/*
 * Streams frames into a GIF held under a temporary name. Open creates the file and writes the
 * header, each Take writes one image (delay, position, colour table, LZW data) for the rectangle
 * that changed, and Close ends the stream and renames the file into place. shown_, shown_colours_
 * and shown_centiseconds_ carry the previous frame from one Take to the next, so frames must come
 * in time order. A failed write only sets failed_, which Close reports.
 */
#include "platform/capture/gif_file.h"

#include <cerrno>
#include <cstring>

#include "platform/capture/frame_png.h"

namespace mireldan {
namespace {

constexpr Picoseconds kCentisecond = kPicosecondsPerSecond / 100;
constexpr int kMinimumCodeSize = 8;
constexpr int kClearCode = 1 << kMinimumCodeSize, kEndCode = kClearCode + 1;
constexpr int kMaxCodes = 4096;
constexpr size_t kSubBlock = 255;

// Rounds to the nearest hundredth: ends at 14, 28 and 42 ms become 1, 3 and 4, so Take writes
// delays of 1, 2 and 1.
uint64_t Centiseconds(Picoseconds when) { return (when + kCentisecond / 2) / kCentisecond; }

}  // namespace

std::unique_ptr<GifFile> GifFile::Open(const std::string& path, int width, int height, const std::string& comment,
                                       std::string& error) {
  std::optional<PendingPath> pending = PendingPath::File(path, error);
  if (!pending) return nullptr;
  std::unique_ptr<GifFile> gif(new GifFile(std::move(*pending), width, height));
  gif->file_ = std::fopen(gif->path_.Temporary().c_str(), "wb");
  // Returning here destroys gif, whose path_ then removes the temporary file.
  if (!gif->file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  gif->Header(comment);
  return gif;
}

GifFile::~GifFile() {
  // Still open only if Close did not run; path_ is destroyed after this body, so the file is
  // closed before its temporary is removed.
  if (file_) std::fclose(file_);
}

void GifFile::Put(const void* bytes, size_t count) {
  // Once a write falls short the rest are skipped, so nothing lands after a gap.
  if (!failed_ && std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
}

void GifFile::Word(uint16_t value) {
  Byte(value & 0xFF);
  Byte(value >> 8);
}

void GifFile::Header(const std::string& comment) {
  Put("GIF89a", 6);
  Word(static_cast<uint16_t>(scaler_.Width()));
  Word(static_cast<uint16_t>(scaler_.Height()));
  // A global table of two blacks, the first the background behind the bars.
  constexpr uint8_t kGlobalTable = 0x80, kColourResolution = 0x70;
  Byte(kGlobalTable | kColourResolution);
  Byte(0);  // background index
  Byte(0);  // square pixels
  const uint8_t blacks[6] = {};
  Put(blacks, sizeof blacks);
  // No looping extension: played once, as the show is.
  Put("\x21\xFE", 2);
  // Each sub-block starts with its length and a zero length ends the chain: 600 bytes go out as
  // 255, 255 and 90.
  for (size_t at = 0; at < comment.size(); at += kSubBlock) {
    const size_t length = std::min(kSubBlock, comment.size() - at);
    Byte(static_cast<uint8_t>(length));
    Put(comment.data() + at, length);
  }
  Byte(0);
}

OutputRect GifFile::Changed(const std::array<uint32_t, 256>& colours) const {
  const OutputRect& picture = scaler_.Picture();
  if (shown_.empty()) return {0, 0, picture.width, picture.height};
  int left = picture.width, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* now = indices_.data() + size_t(y) * picture.width;
    const uint8_t* before = shown_.data() + size_t(y) * picture.width;
    // Colours are compared, not indices: a palette change alters pixels whose index stayed, and
    // two indices of one colour look the same.
    for (int x = 0; x < picture.width; ++x)
      if (colours[now[x]] != shown_colours_[before[x]]) {
        left = std::min(left, x), right = std::max(right, x);
        if (top < 0) top = y;
        bottom = y;
      }
  }
  // Nothing changed: one pixel as it was, to carry the delay.
  if (top < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

void GifFile::Take(const ShownFrame& frame) {
  const OutputRect& picture = scaler_.Picture();
  // A repeat reuses the indices_ of the frame before, so the first frame must not be one.
  if (!frame.repeat) {
    indices_.resize(size_t(picture.width) * picture.height);
    scaler_.Indices(frame, indices_.data(), picture.width);
  }
  std::array<uint32_t, 256> colours;
  uint8_t table[3 * 256];
  for (int n = 0; n < 256; ++n) {
    const DacEntry& e = (*frame.colours)[n];
    table[3 * n] = DacTo8Bit(e.red);
    table[3 * n + 1] = DacTo8Bit(e.green);
    table[3 * n + 2] = DacTo8Bit(e.blue);
    colours[n] = uint32_t(table[3 * n]) << 16 | uint32_t(table[3 * n + 1]) << 8 | table[3 * n + 2];
  }
  // Only what looks different from the frame before; the rest stays on the
  // screen as it is.
  const OutputRect changed = Changed(colours);
  crop_.resize(size_t(changed.width) * changed.height);
  for (int y = 0; y < changed.height; ++y)
    std::memcpy(crop_.data() + size_t(y) * changed.width,
                indices_.data() + size_t(changed.y + y) * picture.width + changed.x, changed.width);
  // Stored only now, because Changed had to see the previous picture with its own colours.
  shown_ = indices_;
  shown_colours_ = colours;

  const uint64_t end = Centiseconds(frame.end);
  const uint64_t delay = end - shown_centiseconds_;
  shown_centiseconds_ = end;
  // Graphic control: left in place, the delay; no transparency.
  constexpr uint8_t kDoNotDispose = 1 << 2;
  Put("\x21\xF9\x04", 3);
  Byte(kDoNotDispose);
  // The field has 16 bits; a longer delay is held at 65535 instead of wrapping round.
  Word(static_cast<uint16_t>(std::min<uint64_t>(delay, UINT16_MAX)));
  Byte(0);
  Byte(0);
  // The changed rectangle with the frame's own 256 colours.
  constexpr uint8_t kLocalTable256 = 0x80 | 7;
  Byte(0x2C);
  Word(static_cast<uint16_t>(picture.x + changed.x));
  Word(static_cast<uint16_t>(picture.y + changed.y));
  Word(static_cast<uint16_t>(changed.width));
  Word(static_cast<uint16_t>(changed.height));
  Byte(kLocalTable256);
  Put(table, sizeof table);
  Compress(crop_.data(), crop_.size());
}

// Needs at least one pixel, which Changed ensures with its 1 x 1 fallback. Pixels 5, 5, 5 give the
// codes 256 (clear), 5, 258 (the new entry for 5, 5) and 257 (end).
void GifFile::Compress(const uint8_t* pixels, size_t count) {
  Byte(kMinimumCodeSize);
  block_.clear();
  uint32_t bits = 0;
  int bit_count = 0, width = kMinimumCodeSize + 1;
  // Codes are packed low bit first; at most 7 bits wait between calls, so a 12-bit code fits in
  // `bits`.
  const auto emit = [&](int code) {
    bits |= uint32_t(code) << bit_count;
    for (bit_count += width; bit_count >= 8; bit_count -= 8, bits >>= 8) block_.push_back(bits & 0xFF);
  };
  // The table as a trie: the code for (prefix, next byte), 0 when absent.
  if (codes_.empty()) codes_.resize(size_t{kMaxCodes} * 256);
  int size = kEndCode + 1;
  const auto clear = [&] {
    // Resets just the slots in use rather than the whole table of 4096 x 256. Zero can mean absent
    // because stored codes start at 258.
    for (const uint32_t slot : touched_) codes_[slot] = 0;
    touched_.clear();
    size = kEndCode + 1;
  };
  clear();
  emit(kClearCode);
  int prefix = pixels[0];
  for (size_t n = 1; n < count; ++n) {
    const uint8_t byte = pixels[n];
    const uint32_t slot = uint32_t(prefix) * 256 + byte;
    if (codes_[slot]) {
      prefix = codes_[slot];
      continue;
    }
    emit(prefix);
    // Assigning 512 makes the codes after it 10 bits wide, 1024 makes them 11.
    codes_[slot] = static_cast<uint16_t>(size);
    touched_.push_back(slot);
    // The decoder, one entry behind, widens its codes when its table passes
    // the next power of two.
    if (size++ == (1 << width) && width < 12) ++width;
    // 4095 is the last code of 12 bits. The clear code must go out at the old width, before the
    // width returns to 9; the byte in hand then starts the next string.
    if (size == kMaxCodes) {
      emit(kClearCode);
      clear();
      width = kMinimumCodeSize + 1;
    }
    prefix = byte;
  }
  emit(prefix);
  emit(kEndCode);
  if (bit_count) block_.push_back(bits & 0xFF);
  for (size_t at = 0; at < block_.size(); at += kSubBlock) {
    const size_t length = std::min(kSubBlock, block_.size() - at);
    Byte(static_cast<uint8_t>(length));
    Put(block_.data() + at, length);
  }
  Byte(0);
}

bool GifFile::Close(std::string& error) {
  Byte(0x3B);
  // fclose flushes what is still buffered, so a full disk may show only here. Clearing file_ keeps
  // the destructor from closing it again.
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed_ || closed != 0) {
    error = "cannot write " + path_.Final() + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return path_.Commit(error);
}

}  // namespace mireldan
