#include "platform/host/sdl_audio.h"

#include <dlfcn.h>
#include <pthread.h>

#include <csignal>

#include "platform/host/sdl_audio_calls.h"

namespace mireldan {
namespace {

constexpr int kDeviceRateHz = 48000;
constexpr Uint16 kDeviceFrames = 1024;  // 21 ms at 48 kHz

// SDL's audio set-up (its subsystem's count, the driver's connection, the
// device list) is not safe from two threads at once: every player's device
// thread opens and closes its own device under this lock, one at a time.
std::mutex& DeviceSetUp() {
  static std::mutex lock;
  return lock;
}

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

std::unique_ptr<AudioDevice> OpenAudioDevice(HostClock& clock, LiveOutput& output) {
  return std::make_unique<SdlAudio>(clock, output);
}

void SdlAudio::Start() { thread_ = std::thread(&SdlAudio::Run, this); }

SdlAudio::Report SdlAudio::Stop() {
  if (thread_.joinable()) {
    {
      const std::lock_guard hold(stopping_);
      stop_ = true;
    }
    stopped_.notify_one();
    thread_.join();
  }
  return {driver_, rate_hz_, output_.Underruns(), failure_};
}

void SdlAudio::Run() {
  // The program's signals (a key that stops or ends it) go to its own
  // thread, which owns the terminal; this one and the device's threads
  // started from it never take them.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  if (!OpenDevice()) {
    output_.Pace(clock_, stop_);
    return;
  }
  {
    // The device's callback does the work; this thread sleeps until Stop.
    std::unique_lock hold(stopping_);
    stopped_.wait(hold, [this] { return stop_.load(); });
  }
  const std::lock_guard set_up(DeviceSetUp());
  sdl_->CloseAudioDevice(device_);
  sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::OpenDevice() {
  sdl_ = LoadSdlAudio(failure_);
  if (!sdl_) return false;
  const std::lock_guard set_up(DeviceSetUp());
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
  device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!device_) {
    failure_ = sdl_->GetError();
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  driver_ = sdl_->GetCurrentAudioDriver();
  rate_hz_ = have.freq;
  output_.SetDeviceRate(rate_hz_);
  sdl_->PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudio::Callback(void* self, uint8_t* stream, int length) {
  auto& audio = *static_cast<SdlAudio*>(self);
  auto* frames = reinterpret_cast<gf1::StereoFrame*>(stream);
  audio.output_.Fill({frames, static_cast<size_t>(length) / sizeof(gf1::StereoFrame)}, audio.clock_);
}

}  // namespace mireldan
