// One effect frame against the cheapest thing a frame could cost: moving its
// 64000 bytes once. Read the two side by side; their ratio is the figure,
// and BM_FrameOverMemcpy times both in turn (x_memcpy should stay at 6 or
// less; run with --benchmark_repetitions=7 and read the median).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "assets/pictures.h"
#include "video/colours.h"
#include "video/effect_frame.h"
#include "video/effect_tables.h"
#include "video/logo.h"
#include "video/plasma.h"

namespace mireldan {
namespace {

struct EffectState {
  EffectState() {
    ComputeWaveTables(tables);
    FillRowOffset(tables);
  }
  EffectTables tables{};
  Plasma plasma;
  Logo logo;
  CyclePhase cycle;
  Palette palette{};
  FrameBuffer frame{};
};

void BM_EffectFrame(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawPlasmaAndLogo(s->plasma, s->logo, s->tables, kIntroPlasmaSteps, LogoTexture, s->frame);
    CycleColours(s->cycle, s->tables, s->palette, 16, 224);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(int64_t(bench.iterations()) * kScreenBytes);
}
BENCHMARK(BM_EffectFrame);

// The parts on their own, to see where a frame's time goes: the logo's share
// of a frame is BM_DrawPlasmaAndLogo less BM_DrawPlasma.
void BM_DrawPlasma(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawPlasma(s->plasma, s->tables, kIntroPlasmaSteps, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlasma);

// The 16-byte path: what a processor without AVX2 and the page take.
void BM_DrawPlasmaVectors(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawPlasmaVectors(s->plasma, s->tables, kIntroPlasmaSteps, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlasmaVectors);

void BM_DrawPlasmaPlain(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  PlasmaPhase phase;
  for (auto _ : bench) {
    DrawPlasmaPlain(phase, s->tables, kIntroPlasmaSteps, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlasmaPlain);

void BM_DrawPlasmaAndLogo(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawPlasmaAndLogo(s->plasma, s->logo, s->tables, kIntroPlasmaSteps, LogoTexture, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlasmaAndLogo);

void BM_DrawPlasmaAndLogoVectors(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawPlasmaAndLogoVectors(s->plasma, s->logo, s->tables, kIntroPlasmaSteps, LogoTexture, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlasmaAndLogoVectors);

// The logo on its own, over a plasma drawn before.
void BM_DrawLogo(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawLogo(s->logo, s->tables, LogoTexture, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawLogo);

void BM_DrawLogoVectors(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    DrawLogoVectors(s->logo, s->tables, LogoTexture, s->frame);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawLogoVectors);

void BM_CycleColours(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  for (auto _ : bench) {
    CycleColours(s->cycle, s->tables, s->palette, 16, 224);
    benchmark::DoNotOptimize(s->palette.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CycleColours);

void BM_Memcpy64000(benchmark::State& bench) {
  auto source = std::make_unique<FrameBuffer>();
  auto target = std::make_unique<FrameBuffer>();
  source->fill(7);
  for (auto _ : bench) {
    std::memcpy(target->data(), source->data(), kScreenBytes);
    benchmark::DoNotOptimize(target->data());
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(int64_t(bench.iterations()) * kScreenBytes);
}
BENCHMARK(BM_Memcpy64000);

// Both in turn in one loop, so the ratio holds on a busy machine.
void BM_FrameOverMemcpy(benchmark::State& bench) {
  auto s = std::make_unique<EffectState>();
  auto source = std::make_unique<FrameBuffer>();
  auto target = std::make_unique<FrameBuffer>();
  source->fill(7);
  using Clock = std::chrono::steady_clock;
  Clock::duration frame_time{}, copy_time{};
  for (auto _ : bench) {
    const auto start = Clock::now();
    DrawPlasmaAndLogo(s->plasma, s->logo, s->tables, kIntroPlasmaSteps, LogoTexture, s->frame);
    CycleColours(s->cycle, s->tables, s->palette, 16, 224);
    benchmark::DoNotOptimize(s->frame.data());
    benchmark::ClobberMemory();
    const auto middle = Clock::now();
    std::memcpy(target->data(), source->data(), kScreenBytes);
    benchmark::DoNotOptimize(target->data());
    benchmark::ClobberMemory();
    copy_time += Clock::now() - middle;
    frame_time += middle - start;
  }
  bench.counters["x_memcpy"] = double(frame_time.count()) / double(copy_time.count());
}
BENCHMARK(BM_FrameOverMemcpy);

}  // namespace
}  // namespace mireldan
