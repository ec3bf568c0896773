#pragma once
// The tables that turn musical values into card register values: pitch,
// loudness and stereo position.
#include <algorithm>
#include <array>
#include <cstdint>

namespace mireldan {

// Indexed by Amiga period 0..908; the card reset fills 108..908, the rest stay 0.
inline constexpr uint16_t kFrequencyPeriodFirst = 108;
inline constexpr uint16_t kFrequencyPeriodLast = 908;
using FrequencyTable = std::array<uint16_t, kFrequencyPeriodLast + 1>;

// The frequency control value that plays period p at the card's rate with 20
// active voices, rounded to nearest.
constexpr uint16_t FrequencyForPeriod(uint16_t p) {
  const uint32_t t = 3579364u / p * 100u;
  return static_cast<uint16_t>(t / 3030 + (t % 3030 >= 1515 ? 1 : 0));
}

void ComputeFrequencyTable(FrequencyTable& table);

// Tracker replay: the value nearest the pitch the Amiga plays a period at,
// its PAL clock of 3546894.6 Hz over the period, at the card's rate with 20
// voices (617400 / 20 = 30870 Hz). The card steps by bits 15..1 of the value
// in 1/512 of a byte a frame, so the value is even. Periods down to 14 play
// at their own pitch: the PC trackers write notes up to octave 7; entry 0 is
// silence, and 1..13 count as 14.
inline constexpr uint16_t kTrackerLowestPeriod = 14;
// The card running more voices makes fewer frames a second (617400 Hz over
// the voices), and each takes a larger step. The clock x 512 over the rate,
// for each count of active voices, in 1/32768: the value is then worked out
// in 32 bits, as the 486 divides, and comes out as the exact quotient does.
inline constexpr std::array<uint32_t, 33> kTrackerStepScales = [] {
  constexpr uint64_t kClockTimes512 = 35468946ull * 512;  // tenths of a Hz
  constexpr uint64_t kVoiceSlotsTenths = 6174000;
  std::array<uint32_t, 33> scales{};
  for (uint64_t voices = 0; voices < scales.size(); ++voices)
    scales[voices] =
        static_cast<uint32_t>((kClockTimes512 * voices * 32768 + kVoiceSlotsTenths / 2) / kVoiceSlotsTenths);
  return scales;
}();
constexpr uint16_t TrackerFrequencyForPeriod(uint16_t p, uint8_t active_voices = 20) {
  const uint32_t per_step = uint32_t{p} << 15;
  return static_cast<uint16_t>(2 * ((kTrackerStepScales[active_voices] + per_step / 2) / per_step));
}
// The table for a card running `active_voices`, made at each load.
constexpr FrequencyTable TrackerFrequencies(uint8_t active_voices) {
  FrequencyTable table{};
  for (uint16_t p = 1; p <= kFrequencyPeriodLast; ++p)
    table[p] = TrackerFrequencyForPeriod(std::max(p, kTrackerLowestPeriod), active_voices);
  return table;
}

// The table's entry for a period; periods past its end count as its last.
inline uint16_t CardFrequency(const FrequencyTable& table, uint16_t period) {
  return table[std::min<uint16_t>(period, kFrequencyPeriodLast)];
}

// Current-volume values (the card's logarithmic volume in bits 15..4), by
// scaled channel volume 0..63. Entry 0 is the quietest the player uses.
inline constexpr std::array<uint16_t, 64> VolumeTable = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  //
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  //
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  //
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  //
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  //
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  //
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  //
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,  //
};

// Tracker replay: the card volume whose linear gain is nearest to volume / 64
// x scale / 64 of kTrackerLoudest, and the rest in proportion. That step is
// 5 dB above the seed's loudest (0xDF80), which brings the replay to the
// loudness other players give modules; four voices at full scale still fit.
// Volume 0 is the card's 0, silence.
inline constexpr uint16_t kTrackerLoudest = 0xEC00;  // (256 + 0xC0) x 2^0xE: 448 / 252 of 0xDF80
constexpr uint16_t TrackerVolume(uint16_t volume, uint16_t scale) {
  constexpr uint32_t kLoudest = 448u << 14 >> 12;             // (256 + 0xC0) x 2^0xE / 4096
  const uint32_t gain = uint32_t{volume} * scale * kLoudest;  // the card's (256 + M) x 2^E
  if (gain == 0) return 0;
  int exponent = 0;
  while (gain >> (exponent + 9) != 0) ++exponent;
  uint32_t mantissa = (gain + (1u << exponent >> 1)) >> exponent;
  if (mantissa == 512) mantissa = 256, ++exponent;
  if (exponent > 15) return 0xFFF0;
  return static_cast<uint16_t>((exponent << 8 | (mantissa - 256)) << 4);
}

// Tracker replay: the card's pan position nearest a pan of 0 (left) .. 255.
constexpr uint8_t TrackerPanPosition(uint8_t pan) { return static_cast<uint8_t>((pan * 15 + 127) / 255); }

// The trackers' channel order, left or right, repeating every four.
inline constexpr std::array<uint8_t, 4> TrackerPans = {0, 255, 255, 0};

// Pan position (0 left .. 15 right) of voices 0..15, one row per channel
// count: row 0 for 4 channels, 1 for 6, 2 for 8.
inline constexpr std::array<std::array<uint8_t, 16>, 3> PanTable = {{
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
}};

}  // namespace mireldan
