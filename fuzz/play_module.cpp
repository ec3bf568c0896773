/*
 * Takes one module through a fresh machine, from load through a set number of timer periods to
 * stop and reset, aborting at the first broken rule so that a fuzzer sees a crash.
 */
#include "fuzz/play_module.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "player/loader.h"

namespace mireldan {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "player broke a rule: %s\n", what);
  std::abort();
}

constexpr char kName[] = "kel-chip.mod";

}  // namespace

ModuleRun PlayModuleBytes(const uint8_t* bytes, size_t size, uint32_t periods) {
  InMemoryFiles files;
  auto m = std::make_unique<Machine>(MachineOptions{.files = &files});
  Player& player = m->player();
  files.Add(kName, std::vector<uint8_t>(bytes, bytes + size));
  player.ResetCard();
  player.LoadModule(kName, sizeof kName - 1);
  const uint16_t status = player.LoadStatus();
  // The file was added just above, so failing to open it breaks a rule; too short or out of memory
  // are ordinary outcomes for arbitrary bytes.
  Require(status <= kNotEnoughMemory && status != kFileDidNotOpen, "load status");
  Require(player.ModuleLoaded() == (status == kLoaded), "ModuleLoaded agrees with LoadStatus");
  Require(files.StillOpen() == 0, "module file closed after the load");
  player.StartMusic();
  for (uint32_t n = 0; n < periods; ++n) m->Virtual().WaitUntil(m->Timer().timer.NextPeriodEnd());
  const uint32_t served = player.MusicPlaying() ? player.State().InterruptCount : 0;
  Require(!player.MusicPlaying() || served == periods, "every period served");
  Require(m->Timer().controller.LostRequests() == 0, "no timer interrupt lost");
  // Read before the stop and reset, so that the result describes the run and not what they leave
  // behind.
  const uint8_t loaded = player.ModuleLoaded();
  player.StopMusic();
  player.ResetCard();
  Require(m->Memory().Outstanding() == 0, "memory blocks given back");
  return {status, loaded, served};
}

}  // namespace mireldan
