#include "fuzz/play_module.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/pc_machine.h"
#include "player/front_end.h"
#include "player/loader.h"

namespace mireldan {
namespace {

struct Machine {
  Machine() { environment.Set("ULTRASND", std::nullopt); }
  VirtualClock clock;
  PcMachine pc{clock};
  InMemoryFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{pc.bus, files, memory, environment, pc.pc.interrupts, pc.pc.interrupts}};
};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "player broke a rule: %s\n", what);
  std::abort();
}

constexpr char kName[] = "kel-chip.mod";

}  // namespace

ModuleRun PlayModuleBytes(const uint8_t* bytes, size_t size, uint32_t periods) {
  auto m = std::make_unique<Machine>();
  m->files.Add(kName, std::vector<uint8_t>(bytes, bytes + size));
  m->player.InitPlayer();
  m->player.ResetCard();
  m->player.LoadModule(kName, sizeof kName - 1);
  const uint16_t status = m->player.LoadStatus();
  Require(status <= kNotEnoughMemory && status != kFileDidNotOpen, "load status");
  Require(m->player.ModuleLoaded() == (status == kLoaded), "ModuleLoaded agrees with LoadStatus");
  Require(m->files.StillOpen() == 0, "module file closed after the load");
  m->player.StartMusic();
  for (uint32_t n = 0; n < periods; ++n) m->clock.WaitUntil(m->pc.pc.timer.NextPeriodEnd());
  const uint32_t served = m->player.MusicPlaying() ? m->player.State().InterruptCount : 0;
  Require(!m->player.MusicPlaying() || served == periods, "every period served");
  Require(m->pc.pc.controller.LostRequests() == 0, "no timer interrupt lost");
  const uint8_t loaded = m->player.ModuleLoaded();
  m->player.StopMusic();
  m->player.ResetCard();
  Require(m->memory.Outstanding() == 0, "memory blocks given back");
  return {status, loaded, served};
}

}  // namespace mireldan
