#pragma once
// The signatures at byte 1080 that mark the 31-sample layout, with the
// channel count and volume scale each one gives. The loader reads by them,
// and the checks that name a file's layout before it is loaded use the same
// list, so a new signature is added here alone.
#include <array>
#include <cstdint>
#include <cstring>

#include "player/player_state.h"

namespace mireldan {

// How a layout's patterns follow the header.
enum class PatternLayout : uint8_t {
  kRows,  // a pattern is 64 rows of every channel
  // A pattern is two 4-channel patterns side by side, the left half first;
  // the order table counts the halves, so its entries are twice the pattern.
  kPairs,
  // Rows, after four bytes (00 40 00 00) some writers put behind the signature.
  kRowsAfterMark,
};

struct Signature {
  char text[4];
  uint16_t channels;
  uint16_t volume_scale;
  PatternLayout patterns = PatternLayout::kRows;
};

inline constexpr std::array<Signature, 5> SignatureTable = {{
    {{'M', '.', 'K', '.'}, 4, 64},
    {{'F', 'L', 'T', '4'}, 4, 64},
    {{'6', 'C', 'H', 'N'}, 6, 48},
    {{'8', 'C', 'H', 'N'}, 8, 32},
    {{'O', 'C', 'T', 'A'}, 8, 32},
}};
inline constexpr uint16_t kSignatureAt = 1080;

// What trackers write for more than 64 patterns, laid out as M.K.
inline constexpr Signature kManyPatternsSignature = {{'M', '!', 'K', '!'}, 4, 64};

// Read in the tracker replay only, after SignatureTable: M!K! and the other
// trackers' layouts of up to 8 channels. The scale falls by 8 a channel past
// 4, as SignatureTable's does.
inline constexpr std::array<Signature, 15> TrackerSignatureTable = {{
    kManyPatternsSignature,
    {{'2', 'C', 'H', 'N'}, 2, 64},
    {{'3', 'C', 'H', 'N'}, 3, 64},
    {{'4', 'C', 'H', 'N'}, 4, 64},
    {{'5', 'C', 'H', 'N'}, 5, 56},
    {{'7', 'C', 'H', 'N'}, 7, 40},
    {{'C', 'D', '6', '1'}, 6, 48},
    {{'C', 'D', '8', '1'}, 8, 32},
    {{'F', 'A', '0', '4'}, 4, 64, PatternLayout::kRowsAfterMark},
    {{'F', 'A', '0', '6'}, 6, 48, PatternLayout::kRowsAfterMark},
    {{'F', 'A', '0', '8'}, 8, 32, PatternLayout::kRowsAfterMark},
    {{'F', 'L', 'T', '8'}, 8, 32, PatternLayout::kPairs},
    {{'T', 'D', 'Z', '1'}, 1, 64},
    {{'T', 'D', 'Z', '2'}, 2, 64},
    {{'T', 'D', 'Z', '3'}, 3, 64},
}};

// Read in the tracker replay only: 9CHN and 10CH to 32CH, a voice of the
// card's 32 to each channel. Past 8 channels the scale falls as 256 over the
// channels, so that all of them together come no louder than 8 do.
inline constexpr int kFewestWideChannels = 9;
inline constexpr std::array<Signature, kCardVoices - kFewestWideChannels + 1> WideSignatureTable = [] {
  std::array<Signature, kCardVoices - kFewestWideChannels + 1> table{};
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const int channels = kFewestWideChannels + i;
    Signature& entry = table[i];
    if (channels < 10) {
      entry.text[0] = static_cast<char>('0' + channels);
      entry.text[1] = 'C', entry.text[2] = 'H', entry.text[3] = 'N';
    } else {
      entry.text[0] = static_cast<char>('0' + channels / 10);
      entry.text[1] = static_cast<char>('0' + channels % 10);
      entry.text[2] = 'C', entry.text[3] = 'H';
    }
    entry.channels = static_cast<uint16_t>(channels);
    entry.volume_scale = static_cast<uint16_t>((256 + channels / 2) / channels);
  }
  return table;
}();

inline constexpr std::array<uint8_t, 4> kPatternMark = {0x00, 0x40, 0x00, 0x00};

// The first entry whose four bytes match, or null.
inline const Signature* MatchSignature(const uint8_t* bytes, ReplayMode mode = ReplayMode::kSeed) {
  for (const Signature& entry : SignatureTable)
    if (std::memcmp(entry.text, bytes, 4) == 0) return &entry;
  if (mode == ReplayMode::kTracker) {
    for (const Signature& entry : TrackerSignatureTable)
      if (std::memcmp(entry.text, bytes, 4) == 0) return &entry;
    for (const Signature& entry : WideSignatureTable)
      if (std::memcmp(entry.text, bytes, 4) == 0) return &entry;
  }
  return nullptr;
}

// The channels the four bytes name in the family of these layouts, whether a
// replay reads it or not: the entries above, xCHN (1..9) and xxCH (10..99);
// 0 for any other bytes.
inline uint16_t LayoutChannels(const uint8_t* bytes) {
  if (const Signature* entry = MatchSignature(bytes, ReplayMode::kTracker)) return entry->channels;
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (digit(bytes[0]) && bytes[0] != '0' && std::memcmp(bytes + 1, "CHN", 3) == 0) return bytes[0] - '0';
  if (digit(bytes[0]) && bytes[0] != '0' && digit(bytes[1]) && bytes[2] == 'C' && bytes[3] == 'H')
    return static_cast<uint16_t>((bytes[0] - '0') * 10 + (bytes[1] - '0'));
  return 0;
}

}  // namespace mireldan
