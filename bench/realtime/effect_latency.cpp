// How long an effect sample takes from PlayEffectSample to the device: the
// time until the pull whose frames carry its first sound, plus where in
// those frames it starts. The device is SDL's default (SDL_AUDIODRIVER picks
// another: dummy, pulseaudio); the music rests, so the first frame away from
// silence is the effect's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "engine/machine.h"

namespace mireldan {
namespace {

using Steady = std::chrono::steady_clock;
constexpr int kPlays = 40;
constexpr int kLevel = 1000;  // a frame this far from silence is the effect's

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Run() {
  Machine machine({.timing = Timing::kRealTime});
  std::atomic<bool> armed = false, heard = false;
  Steady::time_point called, pulled;  // pulled: when the frames with the onset went to the device
  size_t onset = 0;                   // its frame among them
  std::atomic<size_t> pull_frames = 0;
  machine.Live().SetFilter([&](gf1::StereoFrame* frames, size_t count) {
    pull_frames = count;
    if (!armed.load()) return;
    const auto loud = std::find_if(frames, frames + count, [](gf1::StereoFrame f) {
      return std::abs(f.left) > kLevel || std::abs(f.right) > kLevel;
    });
    if (loud == frames + count) return;
    pulled = Steady::now();
    onset = static_cast<size_t>(loud - frames);
    armed = false;
    heard = true;
  });
  machine.player().ResetCard();
  std::vector<uint8_t> square(2000);
  for (size_t n = 0; n < square.size(); ++n) square[n] = (n / 20) % 2 ? 0x90 : 0x70;
  if (machine.Samples().RegisterEffectSample(square.data(), uint16_t(square.size()), 63, 0, 0, 0) != 0) return 1;
  machine.StartAudio();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the device opened
  std::vector<std::pair<double, size_t>> plays;
  uint32_t seed = 1;
  for (int n = 0; n < kPlays; ++n) {
    // At a time unrelated to the device's pulls.
    seed = seed * 1103515245 + 12345;
    std::this_thread::sleep_for(std::chrono::microseconds(150'000 + (seed >> 8) % 30'000));
    heard = false;
    called = Steady::now();
    armed = true;
    machine.Samples().PlayEffectSample(0, 22050, 7, 0);
    const auto deadline = called + std::chrono::seconds(1);
    while (!heard.load() && Steady::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!heard.load()) {
      armed = false;
      continue;
    }
    plays.emplace_back(Ms(pulled - called), onset);
  }
  const AudioDevice::Report report = machine.StopAudio();
  std::vector<double> waits;
  for (const auto& [ms, frame] : plays) waits.push_back(ms + 1e3 * double(frame) / report.rate_hz);
  if (waits.empty() || report.driver.empty()) {
    std::printf("no effect heard (driver '%s' %s)\n", report.driver.c_str(), report.failure.c_str());
    return 1;
  }
  std::sort(waits.begin(), waits.end());
  std::printf(
      "%s at %d Hz, pulls of %zu frames (%.1f ms): effect latency over %zu plays, ms: "
      "min %.1f median %.1f 90%% %.1f max %.1f\n",
      report.driver.c_str(), report.rate_hz, pull_frames.load(), 1e3 * double(pull_frames) / report.rate_hz,
      waits.size(), waits.front(), waits[waits.size() / 2], waits[waits.size() * 9 / 10], waits.back());
  return 0;
}

}  // namespace
}  // namespace mireldan

int main() { return mireldan::Run(); }
