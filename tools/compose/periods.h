// The three octaves a module's notes span, as the periods a tracker stores
// (finetune 0). Note 0 is C-1, note 35 is B-3.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mireldan::compose {

inline constexpr int kNotes = 36;

inline constexpr std::array<uint16_t, kNotes> kNotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3 .. B-3
};

// "C-1", "C#1", ... "B-3" to 0..35; -1 for anything else.
inline int NoteIndex(const std::string& name) {
  static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  if (name.size() != 3 || name[2] < '1' || name[2] > '3') return -1;
  for (int semitone = 0; semitone < 12; ++semitone)
    if (name.compare(0, 2, kNames[semitone]) == 0) return (name[2] - '1') * 12 + semitone;
  return -1;
}

}  // namespace mireldan::compose
