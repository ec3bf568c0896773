// Song lengths of the tracker replay against openmpt123, another player, over
// the modules in shared/mods: within 0.1 % for every module both read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/song.h"
#include "player/signatures.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"
#include "tests/support/corpus.h"
#include "tests/support/test_files.h"

namespace mireldan {
namespace {

// What openmpt123 --info says of the module's duration, in seconds.
std::optional<double> PeerSeconds(const std::filesystem::path& path) {
  const std::string command = "openmpt123 --info '" + path.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  // Stays empty when no line of the output has a duration, which the test takes as a file
  // openmpt123 does not read.
  std::optional<double> seconds;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    int hours = 0, minutes = 0;
    double rest = 0;
    // The longer form is tried first, as the shorter one would read 01:02:03.5 as 1 minute 2
    // seconds. For 03:25.5 it fails at the point with only two values read, and the shorter form
    // then sets minutes to 3 and rest to 25.5, giving 205.5 seconds.
    if (std::sscanf(line, "Duration...: %d:%d:%lf", &hours, &minutes, &rest) == 3)
      seconds = hours * 3600.0 + minutes * 60 + rest;
    else if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2)
      seconds = minutes * 60 + rest;
  }
  pclose(pipe);
  return seconds;
}

bool PeerPresent() { return std::system("openmpt123 --version >/dev/null 2>&1") == 0; }

// From the first tick to the row tick that comes back to a row played; as
// openmpt123 --info counts it. Its playback, as ProTracker, keeps the tempo
// before an Fxx for the tick that reads it, as this player does; its --info
// takes the new one from that tick. The difference is added back.
std::optional<double> OurSeconds(const std::vector<uint8_t>& module) {
  auto machine = UnheardMachine(ReplayMode::kTracker);
  if (machine->LoadModule(module) != kLoaded) return std::nullopt;
  SongPass pass;
  uint32_t first = 0, end = 0;
  double counted_otherwise = 0;
  machine->Play(
      [&](const PlayerState& state) {
        if (first == 0) first = state.InterruptCount;
        if (pass.Continues(TakeTraceLine(state))) {
          if (state.PendingTempo != 0) counted_otherwise += 2.5 / state.PendingTempo - 2.5 / state.Tempo;
          return true;
        }
        end = state.InterruptCount;
        return false;
      },
      3600ull * 1193182 / 1193);
  if (end == 0) return std::nullopt;
  return (end - first) * kPeriodSeconds + counted_otherwise;
}

bool ThirtyOneSamples(const std::vector<uint8_t>& m) {
  return m.size() >= 1084 && MatchSignature(m.data() + kSignatureAt, ReplayMode::kTracker);
}

// Whether any row of the patterns the song plays has what `f` looks for.
bool AnyRow(const std::vector<uint8_t>& m, const std::function<bool(const uint8_t* row, int channels)>& f) {
  const Signature* signature =
      m.size() >= 1084 ? MatchSignature(m.data() + kSignatureAt, ReplayMode::kTracker) : nullptr;
  const int channels = signature ? signature->channels : 4;
  // A pair's halves are 4-channel patterns one after the other, numbered as the order table has them.
  const bool pairs = signature && signature->patterns == PatternLayout::kPairs;
  const int half = pairs ? 4 : channels;
  const size_t song_at = signature ? 950 : 470;
  size_t patterns_at = signature ? 1084 : 600;
  if (signature && signature->patterns == PatternLayout::kRowsAfterMark && m.size() >= 1088 &&
      std::equal(kPatternMark.begin(), kPatternMark.end(), m.begin() + 1084))
    patterns_at += kPatternMark.size();
  if (m.size() < patterns_at) return false;
  std::vector<uint8_t> row(4u * channels);
  for (int position = 0; position < m[song_at] && position < 128; ++position) {
    const size_t pattern = pairs ? m[song_at + 2 + position] & 0xFE : m[song_at + 2 + position];
    for (int r = 0; r < 64; ++r) {
      for (int part = 0; part * half < channels; ++part) {
        const size_t from = patterns_at + (pattern + part) * 256 * half + size_t{4} * half * r;
        if (from + 4u * half > m.size()) return false;
        std::copy_n(m.begin() + from, 4 * half, row.begin() + 4 * half * part);
      }
      if (f(row.data(), channels)) return true;
    }
  }
  return false;
}

struct LengthDifference {
  const char* name;
  const char* reason;
  std::function<bool(const std::vector<uint8_t>& module)> explains;
};

const LengthDifference kLengthDifferences[] = {
    {"first tracker's rules",
     "openmpt123 plays a 15-sample file by the first trackers' rules, which time it otherwise: the byte after the "
     "song length as a tempo unless it is 120, and Dxx as those trackers read it",
     [](const std::vector<uint8_t>& m) {
       if (ThirtyOneSamples(m) || m.size() < 600) return false;
       // 0x78 is the 120 of the reason above, and another value settles it without a search. With
       // 120, a played row must hold a Dxx whose parameter is not 0.
       return m[471] != 0x78 || AnyRow(m, [](const uint8_t* row, int channels) {
                for (int c = 0; c < channels; ++c)
                  if ((row[4 * c + 2] & 0x0F) == 0xD && row[4 * c + 3] != 0) return true;
                return false;
              });
     }},
    {"jump past the end",
     "Bxx to a position past the song's end goes to the restart position here and in libxmp; openmpt123 goes on to "
     "the next position",
     [](const std::vector<uint8_t>& m) {
       const uint8_t length = m[ThirtyOneSamples(m) ? 950 : 470];
       // Positions count from 0, so the length itself is already past the end: in a song of 20
       // positions B13 reaches the last one, and B14, hex for 20, matches.
       return AnyRow(m, [&](const uint8_t* row, int channels) {
         for (int c = 0; c < channels; ++c)
           if ((row[4 * c + 2] & 0x0F) == 0xB && row[4 * c + 3] >= length) return true;
         return false;
       });
     }},
    {"jump beside a pattern delay",
     "Bxx and EEx on one row: here the jump lands a row further, as a break does; openmpt123 plays on for two "
     "minutes, libxmp stops at once",
     [](const std::vector<uint8_t>& m) {
       return AnyRow(m, [](const uint8_t* row, int channels) {
         // The two effects may stand in different channels, so the flags gather over the whole row
         // and start again for the next. EE0 delays nothing and does not count.
         bool jump = false, delay = false;
         for (int c = 0; c < channels; ++c) {
           jump |= (row[4 * c + 2] & 0x0F) == 0xB;
           delay |= (row[4 * c + 2] & 0x0F) == 0xE && (row[4 * c + 3] >> 4) == 0xE && (row[4 * c + 3] & 0x0F) != 0;
         }
         return jump && delay;
       });
     }},
};

class SongLength : public testing::TestWithParam<std::string> {};

TEST_P(SongLength, AgreesWithOpenmpt) {
  if (GetParam().empty()) GTEST_SKIP() << "no modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
  if (!PeerPresent()) GTEST_SKIP() << "openmpt123 is not installed";
  const std::filesystem::path path = ModsDirectory() / GetParam();
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::optional<double> peer = PeerSeconds(path);
  if (!peer) GTEST_SKIP() << "openmpt123 does not read it";
  const std::optional<double> ours = OurSeconds(module);
  if (!ours) GTEST_SKIP() << "the player refuses it";
  std::printf("%s: %.3f s here, %.3f s in openmpt123\n", GetParam().c_str(), *ours, *peer);
  for (const LengthDifference& d : kLengthDifferences)
    if (d.explains(module)) GTEST_SKIP() << d.name << ": " << d.reason;
  // Ticks fall on timer periods here: a short song may be a period off.
  EXPECT_NEAR(*ours, *peer, std::max(0.001 * *peer, kPeriodSeconds));
}

INSTANTIATE_TEST_SUITE_P(Mods, SongLength, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

// The layouts of 9 to 32 channels, in a song made here: positions 0, 1, 2
// of patterns 1, 0, 2, speed 3 then 4 from a Fxx in the last channel, a break
// to row 8 in the middle channel, and a jump back to position 1 from the
// last pattern's row 20, where the song comes round.
TEST(SongLength, WideLayoutsAgreeWithOpenmpt) {
  if (!PeerPresent()) GTEST_SKIP() << "openmpt123 is not installed";
  const std::string dir = TestDir("song_length_wide", true);
  for (const auto& [signature, channels] : {std::pair{"9CHN", 9}, std::pair{"16CH", 16}, std::pair{"32CH", 32}}) {
    SCOPED_TRACE(signature);
    ModuleBuilder module(signature, channels);
    module.Sample(1, {.words = 1000, .volume = 40, .loop_start = 0, .loop_length = 1000});
    module.Song(3, 0, {1, 0, 2});
    module.Note(1, 0, channels - 1, {1, 428, 0xF, 3});
    module.Note(1, 30, channels / 2, {0, 0, 0xD, 0x08});
    module.Note(0, 40, channels - 1, {1, 214, 0xF, 4});
    module.Note(2, 20, channels - 1, {0, 0, 0xB, 1});
    const std::vector<uint8_t> bytes = module.Bytes();
    const std::string path = dir + "/" + signature + ".mod";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::optional<double> ours = OurSeconds(bytes), peer = PeerSeconds(path);
    ASSERT_TRUE(ours && peer);
    EXPECT_NEAR(*ours, *peer, std::max(0.001 * *peer, kPeriodSeconds));
  }
}

}  // namespace
}  // namespace mireldan
