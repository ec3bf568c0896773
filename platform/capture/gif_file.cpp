/*
 * Writes shown frames as a GIF in which an image covers just the rectangle that looks different.
 * Open starts a temporary file with the header, Take compares the scaled frame's colours with the
 * picture kept from the call before, then appends a delay, a colour table and compressed indices,
 * and Close ends the file and renames it. Because of that kept picture and its end time, frames
 * must come in time order. Write errors set a flag that Close reports.
 */
#include "platform/capture/gif_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/capture/frame_png.h"

namespace mireldan {
namespace {

constexpr Picoseconds kCentisecond = kPicosecondsPerSecond / 100;
constexpr int kMaxCodes = 4096;
constexpr size_t kSubBlock = 255;

// Rounds to the nearest hundredth, halves up. Frame ends at 14.3, 28.6 and 42.9 ms give 1, 3 and
// 4, so the delays are 1, 2 and 1.
uint64_t Centiseconds(Picoseconds when) { return (when + kCentisecond / 2) / kCentisecond; }

}  // namespace

std::unique_ptr<GifFile> GifFile::Open(const std::string& path, int width, int height, const std::string& comment,
                                       bool loop, std::string& error) {
  std::optional<PendingPath> pending = PendingPath::File(path, error);
  if (!pending) return nullptr;
  // From here the GifFile owns the pending path, so a failed fopen below also removes the
  // temporary.
  std::unique_ptr<GifFile> gif(new GifFile(std::move(*pending), width, height));
  gif->file_ = std::fopen(gif->path_.Temporary().c_str(), "wb");
  if (!gif->file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  gif->Header(comment, loop);
  return gif;
}

GifFile::~GifFile() {
  // Still open only when Close was not reached; the body runs before path_ is destroyed, so the
  // stream is closed before its file is removed.
  if (file_) std::fclose(file_);
}

void GifFile::Put(const void* bytes, size_t count) {
  // After one failed write nothing more is written, and the flag stays set until Close.
  if (!failed_ && std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
}

void GifFile::Word(uint16_t value) {
  Byte(value & 0xFF);
  Byte(value >> 8);
}

void GifFile::Header(const std::string& comment, bool loop) {
  Put("GIF89a", 6);
  Word(static_cast<uint16_t>(scaler_.Width()));
  Word(static_cast<uint16_t>(scaler_.Height()));
  // A global table of two blacks, the first the background behind the bars.
  constexpr uint8_t kGlobalTable = 0x80, kColourResolution = 0x70;
  // The low size bits stay 0, which means two entries and so the six bytes below.
  Byte(kGlobalTable | kColourResolution);
  Byte(0);  // background index
  Byte(0);  // square pixels
  const uint8_t blacks[6] = {};
  Put(blacks, sizeof blacks);
  // Played once, as the show is, unless asked to loop: the application
  // extension browsers know, its count 0 for ever.
  if (loop) {
    Put("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    Word(0);
    Byte(0);
  }
  Put("\x21\xFE", 2);
  // A length must fit one byte and 0 ends the run: 600 bytes go out as 255, 255 and 90.
  for (size_t at = 0; at < comment.size(); at += kSubBlock) {
    const size_t length = std::min(kSubBlock, comment.size() - at);
    Byte(static_cast<uint8_t>(length));
    Put(comment.data() + at, length);
  }
  Byte(0);
}

// Compares colours, not indices, so a palette fade counts as a change and two indices of one
// colour do not. The result is relative to the picture, and Take adds the bars' offset. Changes at
// x 10 to 12 in row 5 alone give {10, 5, 3, 1}.
OutputRect GifFile::Changed(const std::array<uint32_t, 256>& colours) const {
  const OutputRect& picture = scaler_.Picture();
  if (shown_.empty()) return {0, 0, picture.width, picture.height};
  int left = picture.width, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* now = indices_.data() + size_t(y) * picture.width;
    const uint8_t* before = shown_.data() + size_t(y) * picture.width;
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
  // A repeat has the same pixels, so the indices from the last call still hold.
  if (!frame.repeat || indices_.empty()) {
    indices_.resize(size_t(picture.width) * picture.height);
    scaler_.Indices(frame, indices_.data(), picture.width);
  }
  std::array<uint32_t, 256> colours;
  for (int n = 0; n < 256; ++n) {
    const DacEntry& e = (*frame.colours)[n];
    colours[n] = uint32_t(DacTo8Bit(e.red)) << 16 | uint32_t(DacTo8Bit(e.green)) << 8 | DacTo8Bit(e.blue);
  }
  // Only what looks different from the frame before; the rest stays on the
  // screen as it is.
  const OutputRect changed = Changed(colours);
  const bool first = shown_.empty();

  // The table holds each colour the rectangle uses once, so that the codes
  // are no wider than its colours need.
  std::array<int, 256> entry_of;
  entry_of.fill(-1);
  std::vector<uint32_t> table;
  for (int y = 0; y < changed.height; ++y) {
    const uint8_t* row = indices_.data() + size_t(changed.y + y) * picture.width + changed.x;
    for (int x = 0; x < changed.width; ++x) {
      if (entry_of[row[x]] >= 0) continue;
      const auto same = std::find(table.begin(), table.end(), colours[row[x]]);
      // Indices of equal colour share an entry: if 3 and 9 are both black, both map to the same
      // one. For a new colour this is the table's size before the push, which must come after, as
      // it can invalidate the iterator.
      entry_of[row[x]] = static_cast<int>(same - table.begin());
      if (same == table.end()) table.push_back(colours[row[x]]);
    }
  }
  const auto crop = [&](bool see_through, int transparent, std::vector<uint8_t>& out) {
    out.resize(size_t(changed.width) * changed.height);
    uint8_t* to = out.data();
    for (int y = 0; y < changed.height; ++y) {
      const size_t at = size_t(changed.y + y) * picture.width + changed.x;
      const uint8_t* now = indices_.data() + at;
      const uint8_t* before = shown_.data() + at;
      for (int x = 0; x < changed.width; ++x)
        *to++ = see_through && colours[now[x]] == shown_colours_[before[x]] ? static_cast<uint8_t>(transparent)
                                                                            : static_cast<uint8_t>(entry_of[now[x]]);
    }
  };
  // Pixels already on the screen as one more colour that lets the frame
  // before show through, where that comes out smaller.
  const int opaque_bits = TableBits(table.size());
  crop(false, 0, crop_);
  Compress(crop_.data(), crop_.size(), std::max(2, opaque_bits), block_);
  const int transparent = static_cast<int>(table.size());
  bool see_through = false;
  int bits = opaque_bits;
  // The extra entry needs a free index, which 256 colours do not leave, and a frame before to show
  // through.
  if (!first && table.size() < 256) {
    const int clear_bits = TableBits(table.size() + 1);
    crop(true, transparent, see_through_crop_);
    Compress(see_through_crop_.data(), see_through_crop_.size(), std::max(2, clear_bits), see_through_block_);
    // The table's bytes count too: going from 4 colours to 5 entries grows it from 12 to 24 bytes,
    // so the block must shrink by more than 12.
    if (see_through_block_.size() + (3u << clear_bits) < block_.size() + (3u << opaque_bits)) {
      see_through = true;
      bits = clear_bits;
      block_.swap(see_through_block_);
    }
  }
  // Only now, since Changed and crop read the old picture; copied, not moved, because a repeat
  // needs indices_ again.
  shown_ = indices_;
  shown_colours_ = colours;

  const uint64_t end = Centiseconds(frame.end);
  // Measured from the last end, not from frame.start, so rounding errors do not add up.
  const uint64_t delay = end - shown_centiseconds_;
  shown_centiseconds_ = end;
  // Graphic control: left in place, the delay, the colour that shows through.
  constexpr uint8_t kDoNotDispose = 1 << 2, kTransparent = 1;
  Put("\x21\xF9\x04", 3);
  Byte(kDoNotDispose | (see_through ? kTransparent : 0));
  Word(static_cast<uint16_t>(std::min<uint64_t>(delay, UINT16_MAX)));
  Byte(see_through ? static_cast<uint8_t>(transparent) : 0);
  Byte(0);
  // The changed rectangle with its own colours.
  constexpr uint8_t kLocalTable = 0x80;
  Byte(0x2C);
  Word(static_cast<uint16_t>(picture.x + changed.x));
  Word(static_cast<uint16_t>(picture.y + changed.y));
  Word(static_cast<uint16_t>(changed.width));
  Word(static_cast<uint16_t>(changed.height));
  Byte(static_cast<uint8_t>(kLocalTable | (bits - 1)));
  // Zeros fill the entries past the colours, the transparent one included.
  std::vector<uint8_t> rgb(3u << bits, 0);
  for (size_t n = 0; n < table.size(); ++n)
    rgb[3 * n] = table[n] >> 16, rgb[3 * n + 1] = (table[n] >> 8) & 0xFF, rgb[3 * n + 2] = table[n] & 0xFF;
  Put(rgb.data(), rgb.size());
  Byte(static_cast<uint8_t>(std::max(2, bits)));
  for (size_t at = 0; at < block_.size(); at += kSubBlock) {
    const size_t length = std::min(kSubBlock, block_.size() - at);
    Byte(static_cast<uint8_t>(length));
    Put(block_.data() + at, length);
  }
  Byte(0);
}

int GifFile::TableBits(size_t entries) {
  // Starts at 1 because the size field stores bits - 1: 2 entries need 1 bit, 5 need 3.
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

// Needs at least one pixel, which Changed's 1 x 1 minimum provides.
void GifFile::Compress(const uint8_t* pixels, size_t count, int code_size, std::vector<uint8_t>& out) {
  out.clear();
  const int clear_code = 1 << code_size, end_code = clear_code + 1;
  uint32_t bits = 0;
  int bit_count = 0, width = code_size + 1;
  const auto emit = [&](int code) {
    bits |= uint32_t(code) << bit_count;
    for (bit_count += width; bit_count >= 8; bit_count -= 8, bits >>= 8) out.push_back(bits & 0xFF);
  };
  // The table as a trie: the code for (prefix, next byte), 0 when absent.
  if (codes_.empty()) codes_.resize(size_t{kMaxCodes} * 256);
  int size = end_code + 1;
  const auto clear = [&] {
    // codes_ outlives the call, so only the slots used are reset, not all 1,048,576.
    for (const uint32_t slot : touched_) codes_[slot] = 0;
    touched_.clear();
    size = end_code + 1;
  };
  clear();
  emit(clear_code);
  int prefix = pixels[0];
  for (size_t n = 1; n < count; ++n) {
    const uint8_t byte = pixels[n];
    const uint32_t slot = uint32_t(prefix) * 256 + byte;
    if (codes_[slot]) {
      prefix = codes_[slot];
      continue;
    }
    emit(prefix);
    // With code_size 2, entries start at 6, so 0 can mean absent. Storing entry 8 makes the next
    // code 4 bits wide.
    codes_[slot] = static_cast<uint16_t>(size);
    touched_.push_back(slot);
    // The decoder, one entry behind, widens its codes when its table passes
    // the next power of two.
    if (size++ == (1 << width) && width < 12) ++width;
    if (size == kMaxCodes) {
      // The clear code still goes out at the old width; the pending byte then starts the new
      // table's first prefix.
      emit(clear_code);
      clear();
      width = code_size + 1;
    }
    prefix = byte;
  }
  emit(prefix);
  emit(end_code);
  if (bit_count) out.push_back(bits & 0xFF);
}

bool GifFile::Close(std::string& error) {
  Byte(0x3B);
  // Closing flushes buffered bytes and can fail, so it must come before the rename.
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed_ || closed != 0) {
    error = "cannot write " + path_.Final() + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return path_.Commit(error);
}

}  // namespace mireldan
