// A song as the score describes it: instruments as synthesis recipes, patterns
// as 64 rows of four cells, and the order in which the patterns play.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mireldan::compose {

inline constexpr int kChannels = 4;
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kSampleSlots = 31;
inline constexpr int kOrderSlots = 128;
// The restart byte of a song that names none: players start again from the
// top, and read the module as one that may set the tempo.
inline constexpr uint8_t kNoRestart = 0x7F;

// One synthesised instrument: a kind ("pulse", "kick", ...) and its integer
// parameters, all named in the score.
struct SampleRecipe {
  std::string name;         // how the score's cells refer to it
  std::string header_name;  // what the module's sample header shows
  std::string kind;
  std::map<std::string, int> params;
  int volume = 64;
  int finetune = 0;  // -8..7
  int line = 0;      // where the score defines it, for messages
};

struct Cell {
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // 0: none named; else 1..31
  uint8_t effect = 0;   // 0..15
  uint8_t parameter = 0;
};

using Pattern = std::array<std::array<Cell, kChannels>, kRowsPerPattern>;

struct Score {
  std::string title;
  std::vector<SampleRecipe> samples;  // sample number = index + 1
  std::vector<Pattern> patterns;      // pattern number = index
  std::vector<uint8_t> order;         // pattern number of each song position
  uint8_t restart = kNoRestart;
};

// A fault in the score, with the line it was found on (0 when it concerns the
// score as a whole).
class ScoreError : public std::runtime_error {
 public:
  ScoreError(int line, const std::string& what)
      : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Reads the score's text; throws ScoreError on the first fault.
Score ParseScore(const std::string& text);

}  // namespace mireldan::compose
