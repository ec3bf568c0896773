// Modules written by others, loaded from disk and played for minutes of
// virtual time through the emulated card. Built with the sanitizers, this is
// where a read or write outside the player's tables shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/posix_files.h"
#include "platform/pc/pc_machine.h"
#include "player/front_end.h"
#include "player/loader.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

// Layouts the player does not know; it reads them as 15-sample modules.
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

struct Machine {
  Machine() { environment.Set("ULTRASND", std::nullopt); }
  VirtualClock clock;
  PcMachine pc{clock};
  PosixFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{pc.bus, files, memory, environment, pc.pc.interrupts, pc.pc.interrupts}};
};

class CorpusTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, LoadsAndPlaysWithoutFault) {
  if (GetParam().empty()) GTEST_SKIP() << "no modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
  const std::string path = (ModsDirectory() / GetParam()).string();
  ASSERT_LT(path.size(), 255u);
  auto m = std::make_unique<Machine>();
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
    EXPECT_EQ(m->pc.pc.controller.LostRequests(), 0u);
  }
  m->player.StopMusic();
  m->player.ResetCard();
  EXPECT_EQ(m->memory.Outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, CorpusTest, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

}  // namespace
}  // namespace mireldan
