// What the page's work costs, built for the host and for WebAssembly alike
// and run side by side: an effect frame (plasma, logo, colours), and a
// second of the intro's music played with the card heard and unheard, the
// difference being the card's cost. Prints one line per figure, in ns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "assets/pictures.h"
#include "engine/machine.h"
#include "video/colours.h"
#include "video/effect_frame.h"
#include "video/effect_tables.h"
#include "video/logo.h"
#include "video/plasma.h"

namespace mireldan {
namespace {

constexpr int kFrames = 1000;
constexpr int kSeconds = 10;

double Nanoseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
}

struct EffectState {
  EffectTables tables{};
  Plasma plasma;
  Logo logo;
  CyclePhase cycle;
  Palette palette{};
  FrameBuffer frame{};
};

double EffectFrame() {
  auto s = std::make_unique<EffectState>();
  ComputeWaveTables(s->tables);
  FillRowOffset(s->tables);
  const auto start = std::chrono::steady_clock::now();
  unsigned sum = 0;
  for (int n = 0; n < kFrames; ++n) {
    DrawPlasmaAndLogo(s->plasma, s->logo, s->tables, kIntroPlasmaSteps, LogoTexture, s->frame);
    CycleColours(s->cycle, s->tables, s->palette, 16, 224);
    sum += s->frame[n % kScreenBytes];
  }
  const double each = Nanoseconds(start) / kFrames;
  return sum == 0xFFFFFFFF ? 0 : each;  // keeps the frames made
}

// kSeconds of the module in virtual time on the page player's machine, the
// card rendering or not.
double Music(const std::vector<uint8_t>& module, bool heard) {
  const auto machine = heard ? ModuleMachine() : UnheardMachine();
  machine->LoadModule(module);
  machine->player().StartMusic();
  const auto start = std::chrono::steady_clock::now();
  machine->Virtual().WaitUntil(kSeconds * kPicosecondsPerSecond);
  machine->Audio().Flush();
  return Nanoseconds(start) / kSeconds;
}

}  // namespace
}  // namespace mireldan

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_cost MODULE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(file), {}};
  // The best of a few runs: the least disturbed by the rest of the machine.
  double effect = 1e300, heard = 1e300, unheard = 1e300;
  for (int run = 0; run < 5; ++run) {
    effect = std::min(effect, mireldan::EffectFrame());
    heard = std::min(heard, mireldan::Music(module, true));
    unheard = std::min(unheard, mireldan::Music(module, false));
  }
  std::printf("effect_frame_ns %.0f\n", effect);
  std::printf("music_second_ns %.0f\nplayer_second_ns %.0f\ncard_second_ns %.0f\n", heard, unheard, heard - unheard);
  return 0;
}
