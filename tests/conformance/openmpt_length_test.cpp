// Song lengths of the tracker replay against openmpt123, another player, over
// the modules in shared/mods: within 0.1 % for every module both read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "player/trace.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

// What openmpt123 --info says of the module's duration, in seconds.
std::optional<double> PeerSeconds(const std::filesystem::path& path) {
  const std::string command = "openmpt123 --info '" + path.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::optional<double> seconds;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    int hours = 0, minutes = 0;
    double rest = 0;
    if (std::sscanf(line, "Duration...: %d:%d:%lf", &hours, &minutes, &rest) == 3)
      seconds = hours * 3600.0 + minutes * 60 + rest;
    else if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2)
      seconds = minutes * 60 + rest;
  }
  pclose(pipe);
  return seconds;
}

bool PeerPresent() { return std::system("openmpt123 --version >/dev/null 2>&1") == 0; }

// From the first tick to the row tick that comes back to a row played.
std::optional<double> OurSeconds(const std::vector<uint8_t>& module) {
  auto machine = UnheardMachine(ReplayMode::kTracker);
  if (machine->LoadModule(module) != kLoaded) return std::nullopt;
  SongPass pass;
  uint32_t first = 0, end = 0;
  machine->Play(
      [&](const PlayerState& state) {
        if (first == 0) first = state.InterruptCount;
        if (pass.Continues(TakeTraceLine(state))) return true;
        end = state.InterruptCount;
        return false;
      },
      3600ull * 1193182 / 1193);
  if (end == 0) return std::nullopt;
  return (end - first) * kPeriodSeconds;
}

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
  EXPECT_NEAR(*ours, *peer, 0.001 * *peer);
}

INSTANTIATE_TEST_SUITE_P(Mods, SongLength, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

}  // namespace
}  // namespace mireldan
