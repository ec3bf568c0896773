#pragma once
// Module files built in code: the 31-sample layout with a signature, or the
// 15-sample layout without one, big-endian as on disk.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mireldan {

struct SampleSpec {
  uint16_t words = 0;
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loop_start = 0;   // words (31 samples) or bytes (15 samples), as in the header
  uint16_t loop_length = 1;  // the same
};

struct NoteSpec {
  uint8_t sample = 0;
  uint16_t period = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

class ModuleBuilder {
 public:
  // An empty signature gives the 15-sample layout, always 4 channels.
  explicit ModuleBuilder(std::string signature = "M.K.", int channels = 4)
      : signature_(std::move(signature)), channels_(signature_.empty() ? 4 : channels) {
    samples_.resize(SampleSlots());
  }

  ModuleBuilder& Sample(int number, SampleSpec sample) {
    samples_.at(number - 1) = sample;
    return *this;
  }
  ModuleBuilder& Song(uint8_t length, uint8_t restart, std::vector<uint8_t> orders) {
    song_length_ = length;
    restart_ = restart;
    orders_.fill(0);
    std::copy(orders.begin(), orders.end(), orders_.begin());
    return *this;
  }
  ModuleBuilder& Order(int position, uint8_t pattern) {
    orders_.at(position) = pattern;
    return *this;
  }
  ModuleBuilder& Note(int pattern, int row, int channel, NoteSpec note) {
    notes_.push_back({pattern, row, channel, note});
    return *this;
  }
  // As FLT8 files are: each pattern two 4-channel patterns, channels 0..3
  // then 4..7, and the order table numbering those halves (twice the pattern).
  ModuleBuilder& PatternPairs() {
    pairs_ = true;
    return *this;
  }
  // The four bytes 00 40 00 00 between the signature and the patterns.
  ModuleBuilder& MarkAfterSignature() {
    mark_ = true;
    return *this;
  }

  int Patterns() const { return 1 + *std::max_element(orders_.begin(), orders_.end()); }
  size_t PatternBytes() const { return size_t{256} * channels_; }
  size_t PatternsAt() const { return signature_.empty() ? 600 : mark_ ? 1088 : 1084; }
  size_t SampleDataAt(int number) const {
    size_t at = PatternsAt() + Patterns() * PatternBytes();
    for (int n = 1; n < number; ++n) at += 2 * samples_[n - 1].words;
    return at;
  }
  // The byte the builder puts at offset `index` of sample `number`.
  static uint8_t SampleByte(int number, size_t index) { return static_cast<uint8_t>(index * 7 + number * 13 + 1); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> file(PatternsAt(), 0);
    std::copy_n("test song", 9, file.begin());
    for (int i = 0; i < SampleSlots(); ++i) {
      uint8_t* header = file.data() + 20 + 30 * i;
      const SampleSpec& s = samples_[i];
      Put16(header + 22, s.words);
      header[24] = s.finetune;
      header[25] = s.volume;
      Put16(header + 26, s.loop_start);
      Put16(header + 28, s.loop_length);
    }
    const size_t song_at = signature_.empty() ? 470 : 950;
    file[song_at] = song_length_;
    file[song_at + 1] = restart_;
    for (size_t i = 0; i < orders_.size(); ++i) file[song_at + 2 + i] = static_cast<uint8_t>(orders_[i] << pairs_);
    if (!signature_.empty()) std::copy_n(signature_.begin(), 4, file.begin() + 1080);
    if (mark_) file[1085] = 0x40;
    std::vector<uint8_t> patterns(Patterns() * PatternBytes(), 0);
    for (const Placed& p : notes_) {
      const int half = pairs_ ? p.channel / 4 : 0, width = pairs_ ? 4 : channels_;
      uint8_t* note =
          patterns.data() + p.pattern * PatternBytes() + half * 1024 + (p.row * width + p.channel - 4 * half) * 4;
      note[0] = static_cast<uint8_t>((p.note.sample & 0xF0) | (p.note.period >> 8 & 0x0F));
      note[1] = static_cast<uint8_t>(p.note.period);
      note[2] = static_cast<uint8_t>((p.note.sample & 0x0F) << 4 | (p.note.effect & 0x0F));
      note[3] = p.note.parameter;
    }
    file.insert(file.end(), patterns.begin(), patterns.end());
    for (int i = 0; i < SampleSlots(); ++i)
      for (size_t n = 0; n < 2u * samples_[i].words; ++n) file.push_back(SampleByte(i + 1, n));
    return file;
  }

 private:
  struct Placed {
    int pattern, row, channel;
    NoteSpec note;
  };
  int SampleSlots() const { return signature_.empty() ? 15 : 31; }
  static void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
  }

  std::string signature_;
  int channels_;
  std::vector<SampleSpec> samples_;
  uint8_t song_length_ = 1, restart_ = 0;
  std::array<uint8_t, 128> orders_{};
  std::vector<Placed> notes_;
  bool pairs_ = false, mark_ = false;
};

}  // namespace mireldan
