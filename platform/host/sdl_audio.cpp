#include "platform/host/sdl_audio.h"

#include "platform/host/sdl_audio_calls.h"

#include <dlfcn.h>

#include <algorithm>

namespace mireldan {
namespace {

constexpr int kDeviceRateHz = 48000;
constexpr Uint16 kDeviceFrames = 1024;  // 21 ms at 48 kHz
// Without a device: how far each paced run goes.
constexpr Picoseconds kPaceStep = kPicosecondsPerSecond / 200;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library reports a missing sound card on stderr by itself; the
// program says it once, in its own words.
void QuietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&Quiet);
  dlclose(alsa);
}

}  // namespace

SdlAudio::SdlAudio(HostClock& clock, AudioClock& music_time, PortBus& bus, uint16_t card_base, IntervalTimer& timer,
                   InterruptSystem& interrupts)
    : clock_(clock),
      music_time_(music_time),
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

SdlAudio::~SdlAudio() { Stop(); }

void SdlAudio::Start() { thread_ = std::thread(&SdlAudio::Run, this); }

SdlAudio::Report SdlAudio::Stop() {
  if (thread_.joinable()) {
    {
      const std::lock_guard hold(stop_lock_);
      stop_ = true;
    }
    stop_changed_.notify_all();
    thread_.join();
  }
  return {driver_, rate_hz_, underruns_.load(), failure_};
}

void SdlAudio::Run() {
  if (!OpenDevice()) {
    Pace();
    return;
  }
  sdl_->PauseAudioDevice(device_, 0);
  std::unique_lock hold(stop_lock_);
  stop_changed_.wait(hold, [&] { return stop_; });
  hold.unlock();
  sdl_->CloseAudioDevice(device_);
  sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::OpenDevice() {
  sdl_ = LoadSdlAudio(failure_);
  if (!sdl_) return false;
  if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failure_ = sdl_->GetError();
    return false;
  }
  QuietAlsa();
  SDL_AudioSpec want{};
  want.freq = kDeviceRateHz;
  want.format = AUDIO_S16SYS;  // the card's own frames, left then right
  want.channels = 2;
  want.samples = kDeviceFrames;
  want.callback = &SdlAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ =
      sdl_->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!device_) {
    failure_ = sdl_->GetError();
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  driver_ = sdl_->GetCurrentAudioDriver();
  rate_hz_ = have.freq;
  const std::lock_guard hold(devices_);
  resampler_.emplace(card_.OutputRateHz(), rate_hz_);
  return true;
}

void SdlAudio::Pace() {
  const Picoseconds start = clock_.Now();
  Picoseconds until = 0;
  std::unique_lock hold(stop_lock_);
  while (!stop_) {
    hold.unlock();
    until += kPaceStep;
    while (Step([&] { return until; })) {
    }
    // Woken late, the next step catches up: nobody hears it.
    clock_.WaitUntil(start + until);
    hold.lock();
  }
}

void SdlAudio::Callback(void* self, uint8_t* stream, int length) {
  auto* frames = reinterpret_cast<gf1::StereoFrame*>(stream);
  static_cast<SdlAudio*>(self)->Fill({frames, static_cast<size_t>(length) / sizeof(gf1::StereoFrame)});
}

void SdlAudio::Fill(std::span<gf1::StereoFrame> out) {
  const Picoseconds entered = clock_.Now();
  double card_rate;
  {
    const std::lock_guard hold(devices_);
    card_rate = card_.OutputRateHz();
  }
  resampler_->SetInputRate(card_rate);
  resampler_->Pull(out, *this);
  // Filling took longer than the buffer plays: the device ran dry meanwhile.
  const Picoseconds plays = ScaleToPicoseconds(out.size(), 1, static_cast<uint64_t>(rate_hz_));
  if (clock_.Now() - entered > plays) ++underruns_;
}

void SdlAudio::Produce(std::span<gf1::StereoFrame> frames) {
  uint64_t target;
  {
    const std::lock_guard hold(devices_);
    target = output_.FramesRendered() + frames.size();
    out_ = frames.data();
    out_room_ = frames.size();
  }
  while (Step([&] { return output_.TimeOfFrame(target); })) {
  }
  const std::lock_guard hold(devices_);
  std::fill_n(out_, out_room_, gf1::StereoFrame{});
  out_ = nullptr;
  out_room_ = 0;
}

template <typename Limit>
bool SdlAudio::Step(Limit limit) {
  {
    const std::lock_guard hold(devices_);
    const Picoseconds until = limit();
    const Picoseconds period_end = timer_.NextPeriodEnd();
    if (period_end > until) {
      output_.RunUntil(until);
      music_time_.Reached(until);
      return false;
    }
    output_.RunUntil(period_end);
    music_time_.Reached(period_end);
    timer_.PeriodEnded();
  }
  interrupts_.RaiseTimerInterrupt();
  return true;
}

}  // namespace mireldan
