#include "tools/compose/synth.h"

#include <algorithm>
#include <set>
#include <string>

namespace mireldan::compose {
namespace {

// Reads a recipe's parameters, each once, and complains about the rest.
class Params {
 public:
  explicit Params(const SampleRecipe& recipe) : recipe_(recipe) {}

  int Get(const std::string& key, int lo, int hi) {
    const auto it = recipe_.params.find(key);
    if (it == recipe_.params.end()) Fail("needs " + key + "=");
    if (it->second < lo || it->second > hi)
      Fail(key + " is " + std::to_string(lo) + ".." + std::to_string(hi) + ", not " + std::to_string(it->second));
    used_.insert(key);
    return it->second;
  }

  void CheckAllUsed() const {
    for (const auto& [key, value] : recipe_.params)
      if (!used_.contains(key)) Fail("has no parameter '" + key + "'");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ScoreError(recipe_.line, recipe_.kind + " sample '" + recipe_.name + "' " + what);
  }

 private:
  const SampleRecipe& recipe_;
  std::set<std::string> used_;
};

int8_t Clip(int64_t v) { return static_cast<int8_t>(std::clamp<int64_t>(v, -127, 127)); }

// Nearest integer to num / den (den > 0), halves rounded up.
int64_t RoundDiv(int64_t num, int64_t den) {
  const int64_t twice = 2 * num + den;
  const int64_t q = twice / (2 * den);
  return (twice % (2 * den) < 0) ? q - 1 : q;
}

// One cycle position of a pulse whose first `high` of `cycle` points are up,
// scaled so that the cycle averages to zero and spans 2 x amp.
int64_t PulsePoint(int i, int cycle, int high, int amp) {
  const int64_t up = RoundDiv(int64_t{2} * amp * (cycle - high), cycle);
  return i < high ? up : up - 2 * amp;
}

// 15-bit noise shift register as chip sound generators have it.
class NoiseRegister {
 public:
  int Next() {
    const int bit = (state_ ^ (state_ >> 1)) & 1;
    state_ = static_cast<uint16_t>((state_ >> 1) | (bit << 14));
    return (state_ & 1) ? 1 : -1;
  }

 private:
  uint16_t state_ = 1;
};

// Exponential fall with a time constant in points: level x (1 - 1/tau) each step.
class Decay {
 public:
  static constexpr int64_t kOne = int64_t{1} << 24;
  explicit Decay(int64_t tau) : tau_(std::max<int64_t>(tau, 1)) {}
  int64_t Next() {
    const int64_t now = level_;
    level_ -= level_ / tau_;
    return now;
  }

 private:
  int64_t tau_;
  int64_t level_ = kOne;
};

// Sine from a 32-bit phase by a parabola per half cycle; -32768..32768.
int64_t ParabolicSine(uint32_t phase) {
  const int64_t h = (phase >> 16) & 0x7FFF;
  const int64_t y = (h * (32768 - h)) >> 13;
  return (phase & 0x80000000u) ? -y : y;
}

// A sine whose frequency falls from `from` towards `to` Hz with time constant
// `drop` points (Q16 arithmetic), as a drum's skin does.
class FallingTone {
 public:
  FallingTone(int rate, int from, int to, int64_t drop)
      : rate_(rate),
        to_q16_(int64_t{to} << 16),
        excess_q16_(int64_t{from - to} << 16),
        drop_(std::max<int64_t>(drop, 1)) {}
  int64_t Next() {
    const int64_t value = ParabolicSine(phase_);
    const int64_t hz_q16 = to_q16_ + excess_q16_;
    phase_ += static_cast<uint32_t>((hz_q16 << 16) / rate_);
    excess_q16_ -= excess_q16_ / drop_;
    return value;
  }

 private:
  int rate_;
  int64_t to_q16_;
  int64_t excess_q16_;
  int64_t drop_;
  uint32_t phase_ = 0;
};

int64_t Points(int rate, int ms) { return int64_t{rate} * ms / 1000; }

// value (Q15) x envelope (Q24) x amp, back to sample points.
int64_t Scale(int64_t q15, int64_t envelope, int amp) { return (q15 * (envelope >> 8) / 32768 * amp) >> 16; }

// A sample that plays once: its first word is silent (players repeat it
// after the end) and its last points fade out so it ends without a click.
SampleData OneShot(std::vector<int8_t> data) {
  if (data.size() % 2) data.push_back(0);
  data[0] = data[1] = 0;
  const size_t fade = std::min<size_t>(64, data.size());
  for (size_t k = 0; k < fade; ++k) {
    int8_t& v = data[data.size() - fade + k];
    v = static_cast<int8_t>(v * static_cast<int>(fade - 1 - k) / static_cast<int>(fade));
  }
  return {std::move(data), 0, 0};
}

SampleData Looped(std::vector<int8_t> data, uint32_t loop_start) {
  const auto length = static_cast<uint32_t>(data.size());
  return {std::move(data), loop_start, length - loop_start};
}

// One looped cycle of a pulse wave: cycle= points, high= of them up.
SampleData Pulse(Params& p) {
  const int cycle = p.Get("cycle", 2, 1024);
  const int high = p.Get("high", 1, cycle - 1);
  const int amp = p.Get("amp", 1, 127);
  std::vector<int8_t> data;
  for (int i = 0; i < cycle; ++i) {
    const int64_t v = PulsePoint(i, cycle, high, amp);
    if (v > 127 || v < -128) p.Fail("is too loud for its width: lower amp");
    data.push_back(static_cast<int8_t>(v));
  }
  return Looped(std::move(data), 0);
}

// One looped cycle of a triangle in steps= levels, falling then rising.
SampleData Triangle(Params& p) {
  const int cycle = p.Get("cycle", 4, 1024);
  const int steps = p.Get("steps", 2, 128);
  const int amp = p.Get("amp", 1, 127);
  if (cycle % (2 * steps)) p.Fail("needs a cycle that is a multiple of 2 x steps");
  std::vector<int8_t> data;
  for (int i = 0; i < cycle; ++i) {
    const int t = i * 2 * steps / cycle;
    const int level = t < steps ? steps - 1 - t : t - steps;
    data.push_back(Clip(RoundDiv(int64_t{2 * level - (steps - 1)} * amp, steps - 1)));
  }
  return Looped(std::move(data), 0);
}

// A pulse whose width sweeps from min= to max= and back over cycles= cycles,
// all looped: a chorus-like pad.
SampleData PulseWidthSweep(Params& p) {
  const int cycle = p.Get("cycle", 4, 1024);
  const int cycles = p.Get("cycles", 2, 256);
  const int min = p.Get("min", 1, cycle - 1);
  const int max = p.Get("max", min, cycle - 1);
  const int amp = p.Get("amp", 1, 127);
  if (cycles % 2) p.Fail("needs an even number of cycles");
  const int half = cycles / 2;
  std::vector<int8_t> data;
  for (int c = 0; c < cycles; ++c) {
    const int width = min + (max - min) * std::min(c, cycles - c) / half;
    for (int i = 0; i < cycle; ++i) {
      const int64_t v = PulsePoint(i, cycle, width, amp);
      if (v > 127 || v < -128) p.Fail("is too loud for its narrowest width: lower amp");
      data.push_back(static_cast<int8_t>(v));
    }
  }
  return Looped(std::move(data), 0);
}

// A plucked bass: a pulse that widens from from= to to= over sweep= cycles
// while a triangle takes over until the pulse is mix= percent; the last,
// settled cycle loops.
SampleData Bass(Params& p) {
  const int cycle = p.Get("cycle", 4, 1024);
  const int sweep = p.Get("sweep", 1, 256);
  const int from = p.Get("from", 1, cycle - 1);
  const int to = p.Get("to", 1, cycle - 1);
  const int amp = p.Get("amp", 1, 127);
  const int mix = p.Get("mix", 0, 100);
  std::vector<int8_t> data;
  for (int c = 0; c <= sweep; ++c) {
    const int width = from + (to - from) * c / sweep;
    const int pulse_share = 100 - (100 - mix) * c / sweep;
    for (int i = 0; i < cycle; ++i) {
      const int64_t tri = int64_t{amp} * (i < cycle / 2 ? 4 * i - cycle : 3 * cycle - 4 * i) / cycle;
      const int64_t pulse = PulsePoint(i, cycle, width, amp);
      data.push_back(Clip(RoundDiv(pulse * pulse_share + tri * (100 - pulse_share), 100)));
    }
  }
  return Looped(std::move(data), static_cast<uint32_t>(sweep * cycle));
}

// A drum skin: a sine falling from from= to to= Hz (time constant drop_ms)
// under an envelope of time constant decay_ms; amp above 127 overdrives it.
SampleData Kick(Params& p) {
  const int rate = p.Get("rate", 2000, 60000);
  const int ms = p.Get("ms", 1, 2000);
  const int from = p.Get("from", 1, 5000);
  const int to = p.Get("to", 1, 5000);
  const int drop = p.Get("drop_ms", 1, 2000);
  const int decay = p.Get("decay_ms", 1, 2000);
  const int amp = p.Get("amp", 1, 512);
  FallingTone tone(rate, from, to, Points(rate, drop));
  Decay envelope(Points(rate, decay));
  std::vector<int8_t> data;
  for (int64_t n = Points(rate, ms); n > 0; --n) data.push_back(Clip(Scale(tone.Next(), envelope.Next(), amp)));
  return OneShot(std::move(data));
}

// A snare: a short tone at tone= Hz plus register noise, each with its own
// time constant and loudness.
SampleData Snare(Params& p) {
  const int rate = p.Get("rate", 2000, 60000);
  const int ms = p.Get("ms", 1, 2000);
  const int hz = p.Get("tone", 1, 5000);
  const int tone_decay = p.Get("tone_decay_ms", 1, 2000);
  const int tone_amp = p.Get("tone_amp", 0, 512);
  const int noise_decay = p.Get("noise_decay_ms", 1, 2000);
  const int noise_amp = p.Get("noise_amp", 0, 512);
  FallingTone tone(rate, hz, hz, 1);
  Decay tone_envelope(Points(rate, tone_decay));
  Decay noise_envelope(Points(rate, noise_decay));
  NoiseRegister noise;
  std::vector<int8_t> data;
  for (int64_t n = Points(rate, ms); n > 0; --n) {
    const int64_t body = Scale(tone.Next(), tone_envelope.Next(), tone_amp);
    const int64_t rattle = Scale(noise.Next() * 32768, noise_envelope.Next(), noise_amp);
    data.push_back(Clip(body + rattle));
  }
  return OneShot(std::move(data));
}

// A hi-hat: register noise with its lows taken off (the difference of two
// successive values) under an envelope of time constant decay_ms.
SampleData Hat(Params& p) {
  const int rate = p.Get("rate", 2000, 60000);
  const int ms = p.Get("ms", 1, 2000);
  const int decay = p.Get("decay_ms", 1, 2000);
  const int amp = p.Get("amp", 1, 512);
  Decay envelope(Points(rate, decay));
  NoiseRegister noise;
  int previous = 0;
  std::vector<int8_t> data;
  for (int64_t n = Points(rate, ms); n > 0; --n) {
    const int now = noise.Next();
    data.push_back(Clip(Scale((now - previous) * 16384, envelope.Next(), amp)));
    previous = now;
  }
  return OneShot(std::move(data));
}

// length= points of the same bright noise at a steady amp=, all looped: for
// cymbals and risers shaped by volume and pitch effects.
SampleData Noise(Params& p) {
  const int length = p.Get("length", 2, 65534);
  const int amp = p.Get("amp", 1, 127);
  NoiseRegister noise;
  int previous = 0;
  std::vector<int8_t> data;
  for (int n = 0; n < length; ++n) {
    const int now = noise.Next();
    data.push_back(Clip((now - previous) * amp / 2));
    previous = now;
  }
  if (data.size() % 2) data.pop_back();
  return Looped(std::move(data), 0);
}

struct Kind {
  const char* name;
  SampleData (*make)(Params&);
};

constexpr Kind kKinds[] = {
    {"pulse", Pulse}, {"triangle", Triangle}, {"pwm", PulseWidthSweep}, {"bass", Bass}, {"kick", Kick},
    {"snare", Snare}, {"hat", Hat},           {"noise", Noise},
};

}  // namespace

SampleData Synthesise(const SampleRecipe& recipe) {
  Params params(recipe);
  for (const Kind& kind : kKinds) {
    if (recipe.kind != kind.name) continue;
    SampleData sample = kind.make(params);
    params.CheckAllUsed();
    if (sample.data.size() > 65534) params.Fail("is longer than 65534 points");
    return sample;
  }
  params.Fail("is of no known kind");
}

}  // namespace mireldan::compose
