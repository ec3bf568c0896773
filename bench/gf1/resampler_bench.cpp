// The card's rate to a device's, stereo, 30870 -> 48000 Hz: our converter's
// kernels side by side with libsoxr at its high and its quickest quality, in
// ns and in clock cycles per output frame, and the speed-up over libsoxr HQ
// timed in one loop (speedup_vs_soxr_hq should stay at 5 or more); and the
// filter's design.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gf1/resampler.h"
#include "tests/gf1/filter_reference.h"

namespace mireldan::gf1 {
namespace {

constexpr double kInHz = 30870, kOutHz = 48000;
constexpr size_t kBlock = 4096;

std::vector<StereoFrame> Music() {
  std::vector<StereoFrame> in(kBlock);
  for (size_t i = 0; i < in.size(); ++i) {
    const double t = double(i);
    in[i] = {static_cast<int16_t>(std::lround(9000 * std::sin(t * 0.2) + 7000 * std::sin(t * 1.3))),
             static_cast<int16_t>(std::lround(12000 * std::sin(t * 0.07) + 4000 * std::sin(t * 2.1)))};
  }
  return in;
}

// One block through a converter; returns the frames made.
class Converter {
 public:
  virtual ~Converter() = default;
  virtual size_t Block(const std::vector<StereoFrame>& in, std::vector<StereoFrame>& out) = 0;
};

class Ours final : public Converter {
 public:
  explicit Ours(ResamplerKernel kernel) : resampler_(kInHz, kOutHz, kernel) {}
  size_t Block(const std::vector<StereoFrame>& in, std::vector<StereoFrame>& out) override {
    return resampler_.Process(in, out).produced;
  }

 private:
  Resampler resampler_;
};

class Soxr final : public Converter {
 public:
  explicit Soxr(unsigned long recipe) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(kInHz, kOutHz, 2, &error, &io, &quality, &runtime);
    if (error) std::abort();
  }
  ~Soxr() override { soxr_delete(soxr_); }
  size_t Block(const std::vector<StereoFrame>& in, std::vector<StereoFrame>& out) override {
    size_t consumed = 0, produced = 0;
    soxr_process(soxr_, in.data(), in.size(), &consumed, out.data(), out.size(), &produced);
    return produced;
  }

 private:
  soxr_t soxr_;
};

#if defined(__x86_64__)
// The clock the processor runs at now, in cycles per ns: a chain of
// dependent register adds goes at one a cycle.
double CyclesPerNs() {
  using Clock = std::chrono::steady_clock;
  constexpr uint64_t kRounds = 50'000'000;
  uint64_t x = 1;
  const auto start = Clock::now();
  for (uint64_t i = 0; i < kRounds; ++i) asm volatile("add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0" : "+r"(x));
  return 4.0 * kRounds / std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}
#endif

void Measure(benchmark::State& state, Converter& converter) {
  const std::vector<StereoFrame> in = Music();
  std::vector<StereoFrame> out(2 * kBlock);
  double frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frames += double(converter.Block(in, out));
    benchmark::DoNotOptimize(out.data());
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
#if defined(__x86_64__)
  // Right after the frames, as the clock follows the machine's load.
  state.counters["cycles_per_frame"] = ns / frames * CyclesPerNs();
#endif
}

void BM_Ours(benchmark::State& state) {
  const auto kernel = static_cast<ResamplerKernel>(state.range(0));
  if (!Runs(kernel)) return state.SkipWithError("not on this processor");
  Ours ours(kernel);
  Measure(state, ours);
}
BENCHMARK(BM_Ours)
    ->ArgName("kernel")
    ->Arg(int(ResamplerKernel::kPlain))
    ->Arg(int(ResamplerKernel::kSse2))
    ->Arg(int(ResamplerKernel::kAvx2))
    ->Arg(int(ResamplerKernel::kAvx512));

void BM_Soxr(benchmark::State& state) {
  Soxr soxr(static_cast<unsigned long>(state.range(0)));
  Measure(state, soxr);
}
BENCHMARK(BM_Soxr)->ArgName("recipe")->Arg(SOXR_HQ)->Arg(SOXR_QQ);

// Both in turn on the same blocks, so the ratio holds on a busy machine.
void BM_SpeedupVsSoxrHq(benchmark::State& state) {
  Ours ours(FastestResamplerKernel());
  Soxr soxr(SOXR_HQ);
  const std::vector<StereoFrame> in = Music();
  std::vector<StereoFrame> out(2 * kBlock);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours_time{}, soxr_time{};
  double ours_frames = 0, soxr_frames = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ours_frames += double(ours.Block(in, out));
    const auto middle = Clock::now();
    soxr_frames += double(soxr.Block(in, out));
    soxr_time += Clock::now() - middle;
    ours_time += middle - start;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["speedup_vs_soxr_hq"] =
      (double(soxr_time.count()) / soxr_frames) / (double(ours_time.count()) / ours_frames);
}
BENCHMARK(BM_SpeedupVsSoxrHq);

// The filter design, made once per converter, against the design written out
// tap by tap, which gives the same coefficients; in microseconds.
void BM_DesignFilter(benchmark::State& state) {
  const RateStep step = StepFor(kInHz, kOutHz);
  for (auto _ : state) benchmark::DoNotOptimize(DesignFilter(kInHz, kOutHz, step.denominator));
}
BENCHMARK(BM_DesignFilter)->Unit(benchmark::kMicrosecond);

void BM_ReferenceDesign(benchmark::State& state) {
  const RateStep step = StepFor(kInHz, kOutHz);
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceDesign(kInHz, kOutHz, step.denominator));
}
BENCHMARK(BM_ReferenceDesign)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mireldan::gf1
