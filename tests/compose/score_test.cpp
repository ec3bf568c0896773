// The score's faults are reported at their line, and the waves come out as
// the module format and the ear need them.
#include "tools/compose/score.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "tools/compose/module_writer.h"
#include "tools/compose/synth.h"

namespace mireldan::compose {
namespace {

const std::string kHead =
    "title \"t\"\n"                                        // line 1
    "sample lead \"lead\" pulse cycle=32 high=8 amp=60\n"  // line 2
    "track a 16\n"                                         // line 3
    "0 C-2 lead 000\n";                                    // line 4

const std::string kPlay = "pattern p = a - - -\norder p\n";

struct Fault {
  const char* what;
  std::string tail;  // appended to kHead
  int line;
};

TEST(Score, FaultsNameTheirLine) {
  const Fault faults[] = {
      {"row past the track", "16 C-2 lead 000\n", 5},
      {"note outside three octaves", "1 C-4 lead 000\n", 5},
      {"unknown sample", "1 C-2 bass 000\n", 5},
      {"effect not three digits", "1 C-2 lead 0A\n", 5},
      {"transposed out of range", "pattern p = a+36 - - -\norder p\n", 5},
      {"pattern never played", "pattern p = a - - -\npattern q = a - - -\norder p\n", 6},
      {"width past the cycle", "sample s \"s\" pulse cycle=16 high=16 amp=60\n" + kPlay, 5},
      {"unknown kind", "sample s \"s\" saw cycle=16\n" + kPlay, 5},
      {"unused parameter", "sample s \"s\" pulse cycle=16 high=8 amp=60 depth=3\n" + kPlay, 5},
      {"restart past the order", "pattern p = a - - -\norder p\nrestart 1\n", 7},
      {"row line outside a track", "pattern p = a - - -\n0 C-2 lead 000\n", 6},
  };
  for (const Fault& fault : faults) {
    try {
      ComposeModule(kHead + fault.tail);
      ADD_FAILURE() << fault.what << ": accepted";
    } catch (const ScoreError& error) {
      EXPECT_EQ(error.line(), fault.line) << fault.what << ": " << error.what();
    }
  }
}

// Cells, sample header and data land where the 31-sample layout puts them.
TEST(Score, ModuleLayout) {
  const std::vector<uint8_t> module =
      ComposeModule(kHead + "5 A-3 lead C20\npattern p = - a - -\norder p p\nrestart 1\n");
  constexpr size_t kPatterns = 1084;
  ASSERT_EQ(module.size(), kPatterns + 1024 + 32);
  EXPECT_EQ(module[20 + 22], 0);   // length in words, high byte
  EXPECT_EQ(module[20 + 23], 16);  // 32 points
  EXPECT_EQ(module[20 + 25], 64);  // default volume
  EXPECT_EQ(module[20 + 29], 16);  // looped whole
  EXPECT_EQ(module[950], 2);
  EXPECT_EQ(module[951], 1);
  const auto cell = [&](int row, int channel) { return &module[kPatterns + row * 16 + channel * 4]; };
  // C-2 is period 428 = 0x1AC; A-3 is 127.
  EXPECT_EQ(std::vector<uint8_t>(cell(0, 1), cell(0, 1) + 4), (std::vector<uint8_t>{0x01, 0xAC, 0x10, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(cell(5, 1), cell(5, 1) + 4), (std::vector<uint8_t>{0x00, 127, 0x1C, 0x20}));
}

// A loop that does not average to zero puts a DC step into every note start;
// rounding to 8 bits leaves it within half a step.
TEST(Synth, LoopedWavesHaveNoOffset) {
  const char* recipes[][2] = {
      {"pulse", "cycle=32 high=4 amp=60"},
      {"pulse", "cycle=32 high=11 amp=60"},
      {"triangle", "cycle=32 steps=16 amp=90"},
      {"pwm", "cycle=32 cycles=16 min=4 max=16 amp=50"},
  };
  for (const auto& [kind, params] : recipes) {
    const Score score = ParseScore(std::string("sample s \"s\" ") + kind + " " + params +
                                   "\ntrack a 1\npattern p = a - - -\norder p\n");
    const SampleData sample = Synthesise(score.samples[0]);
    ASSERT_GT(sample.loop_length, 2u) << kind;
    const auto begin = sample.data.begin() + sample.loop_start;
    const int sum = std::accumulate(begin, begin + sample.loop_length, 0);
    EXPECT_LE(std::abs(sum), static_cast<int>(sample.loop_length) / 2) << kind << " " << params;
  }
}

}  // namespace
}  // namespace mireldan::compose
