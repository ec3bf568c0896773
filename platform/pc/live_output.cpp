/*
 * Runs the card, the interval timer and its interrupt together on music time. Fill pulls through
 * the resampler, which gets its card frames from Produce; Pace drives the card from the wall clock
 * instead. Both repeat Step, which goes to the next period end or the limit. SetDeviceRate must
 * precede Fill, as it creates the resampler.
 */
#include "platform/pc/live_output.h"

#include <algorithm>

namespace mireldan {
namespace {

// Without a device: how far each paced run goes.
constexpr Picoseconds kPaceStep = kPicosecondsPerSecond / 200;

}  // namespace

LiveOutput::LiveOutput(AudioClock& music_time, PortBus& bus, uint16_t card_base, IntervalTimer& timer,
                       InterruptSystem& interrupts)
    : music_time_(music_time),
      timer_(timer),
      interrupts_(interrupts),
      card_(card_base),
      guarded_card_(card_, devices_),
      guarded_timer_(timer, devices_),
      output_(card_, [this](const gf1::StereoFrame* frames, size_t count) {
        if (!out_) return;
        const size_t taken = std::min(count, out_room_);
        std::copy_n(frames, taken, out_);
        out_ += taken;
        out_room_ -= taken;
      }) {
  card_.Attach(bus);
  guarded_card_.Replace(bus);
  guarded_timer_.Replace(bus);
}

void LiveOutput::SetDeviceRate(int rate_hz) {
  const std::lock_guard hold(devices_);
  rate_hz_ = rate_hz;
  resampler_.emplace(card_.OutputRateHz(), rate_hz_);
}

void LiveOutput::Pace(HostClock& wall, const std::atomic<bool>& stop) {
  const Picoseconds start = wall.Now();
  // Music time counts from 0, so each deadline is start plus whole 5 ms steps and late wakes add
  // no drift.
  for (Picoseconds until = kPaceStep; !stop.load(); until += kPaceStep) {
    while (Step([&] { return until; })) {
    }
    // Woken late, the next step catches up: nobody hears it.
    wall.WaitUntil(start + until);
  }
}

void LiveOutput::Fill(std::span<gf1::StereoFrame> out, HostClock& wall) {
  const Picoseconds entered = wall.Now();
  double card_rate;
  {
    const std::lock_guard hold(devices_);
    card_rate = card_.OutputRateHz();
  }
  resampler_->SetInputRate(card_rate);
  resampler_->Pull(out, *this);
  if (filter_) filter_(out.data(), out.size());
  // Filling took longer than the buffer plays: the device ran dry meanwhile.
  const Picoseconds plays = ScaleToPicoseconds(out.size(), 1, static_cast<uint64_t>(rate_hz_));
  if (wall.Now() - entered > plays) ++underruns_;
}

void LiveOutput::Produce(std::span<gf1::StereoFrame> frames) {
  uint64_t target;
  {
    const std::lock_guard hold(devices_);
    target = output_.FramesRendered() + frames.size();
    out_ = frames.data();
    out_room_ = frames.size();
  }
  // The limit is worked out afresh each step because a handler may change the voice count: going
  // from 14 to 28 doubles the time the remaining frames take.
  while (Step([&] { return output_.TimeOfFrame(target); })) {
  }
  const std::lock_guard hold(devices_);
  // Room the sink left unfilled becomes silence; clearing out_ then keeps later frames out of the
  // caller's buffer.
  std::fill_n(out_, out_room_, gf1::StereoFrame{});
  out_ = nullptr;
  out_room_ = 0;
}

template <typename Limit>
bool LiveOutput::Step(Limit limit) {
  {
    const std::lock_guard hold(devices_);
    const Picoseconds until = limit();
    const Picoseconds period_end = timer_.NextPeriodEnd();
    // A period ending right on the limit still runs; a stopped timer answers kNever, so only the
    // card moves.
    if (period_end > until) {
      output_.RunUntil(until);
      music_time_.Reached(until);
      return false;
    }
    output_.RunUntil(period_end);
    music_time_.Reached(period_end);
    // Moved on before the handler runs, or a count loaded there would have its first period
    // lengthened by another.
    timer_.PeriodEnded();
  }
  // Outside the device lock: the handler's port accesses take that same mutex, which cannot be
  // locked twice by one thread.
  interrupts_.RaiseTimerInterrupt();
  return true;
}

}  // namespace mireldan
