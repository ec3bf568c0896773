// Modules written by others, loaded from disk and played for minutes of
// virtual time through the emulated card. Built with the sanitizers, this is
// where a read or write outside the player's tables shows.
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "platform/host/posix_files.h"
#include "player/loader.h"

namespace mireldan {
namespace {

// Layouts the seed replay does not read; its loader reads them as 15-sample modules.
bool Unknown(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  char signature[4] = {};
  if (file) {
    std::fseek(file, 1080, SEEK_SET);
    if (std::fread(signature, 1, 4, file) != 4) signature[0] = 0;
    std::fclose(file);
  }
  return std::string(signature, 4) == "CD81" || std::string(signature, 4) == "FLT8";
}

// The player reads the module from the host's disk.
struct FromDisk {
  PosixFiles files;
  Machine machine{{.files = &files}};
  Player& player = machine.player();
  VirtualClock& clock = machine.Virtual();
};

class CorpusTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, LoadsAndPlaysWithoutFault) {
  if (GetParam().empty()) GTEST_SKIP() << "no modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
  const std::string path = (ModsDirectory() / GetParam()).string();
  ASSERT_LT(path.size(), 255u);
  auto m = std::make_unique<FromDisk>();
  m->player.InitPlayer();
  m->player.ResetCard();
  m->player.LoadModule(path.data(), static_cast<uint8_t>(path.size()));
  if (Unknown(path)) {
    EXPECT_NE(m->player.LoadStatus(), kNotEnoughMemory);
  } else {
    ASSERT_EQ(m->player.LoadStatus(), kLoaded);
  }
  m->player.StartMusic();
  const Picoseconds start = m->clock.Now();
  constexpr uint64_t kSeconds = MIRELDAN_CORPUS_SECONDS;
  // In steps of a retrace, as the show waits.
  const Picoseconds step = kPicosecondsPerSecond / 60;
  for (Picoseconds t = start + step; t <= start + kSeconds * kPicosecondsPerSecond; t += step) m->clock.WaitUntil(t);
  if (m->player.ModuleLoaded()) {
    // 1193182 / 1193 periods a second, every one served.
    EXPECT_NEAR(double(m->player.State().InterruptCount), kSeconds * 1193182.0 / 1193, 2.0);
    EXPECT_EQ(m->machine.Timer().controller.LostRequests(), 0u);
  }
  m->player.StopMusic();
  m->player.ResetCard();
  EXPECT_EQ(m->machine.Memory().Outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, CorpusTest, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

}  // namespace
}  // namespace mireldan
