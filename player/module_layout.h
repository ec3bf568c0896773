#pragma once
// Where a module file keeps what: the two header layouts and the fields of a
// sample's header. The loader reads by these, and so does every check that
// looks at a file before it is loaded.
#include <cstdint>

namespace mireldan {

struct ModuleLayout {
  uint16_t header_bytes;
  uint16_t samples;
  uint16_t song_length_at;  // then the restart position, then the order table
};
inline constexpr ModuleLayout k31SampleLayout = {1084, 31, 950};
inline constexpr ModuleLayout k15SampleLayout = {600, 15, 470};

inline constexpr uint16_t kTitleBytes = 20;
inline constexpr uint16_t kSampleHeadersAt = 20;
inline constexpr uint16_t kSampleHeaderBytes = 30;
// Within a sample's header: its name, then big-endian words.
inline constexpr uint16_t kSampleNameBytes = 22;
inline constexpr uint16_t kSampleLengthAt = 22;  // in words
inline constexpr uint16_t kSampleFinetuneAt = 24;
inline constexpr uint16_t kSampleVolumeAt = 25;
inline constexpr uint16_t kSampleLoopStartAt = 26;
inline constexpr uint16_t kSampleLoopLengthAt = 28;

inline constexpr uint8_t kMaxSampleVolume = 64;
// The loader passes over samples of one or two words: they count as empty.
inline constexpr uint32_t kEmptySampleBytes = 4;

inline uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace mireldan
