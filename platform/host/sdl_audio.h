#pragma once
// The default audio device for a LiveOutput: a thread of its own opens it
// (so the show's clock does not wait for it) and its callback pulls the
// frames. Without a device the output runs paced on the wall clock instead,
// and the show goes on in silence.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pc/audio_device.h"
#include "platform/pc/live_output.h"
#include "platform/time/clock.h"

namespace mireldan {

struct SdlAudioCalls;

class SdlAudio final : public AudioDevice {
 public:
  // clock: real time. Nothing plays before Start.
  SdlAudio(HostClock& clock, LiveOutput& output) : clock_(clock), output_(output) {}
  ~SdlAudio() override { Stop(); }
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  void Start() override;
  Report Stop() override;

 private:
  static void Callback(void* self, uint8_t* stream, int length);
  void Run();
  bool OpenDevice();

  HostClock& clock_;
  LiveOutput& output_;
  const SdlAudioCalls* sdl_ = nullptr;  // once a device is wanted
  uint32_t device_ = 0;                 // SDL_AudioDeviceID
  std::string driver_;
  std::string failure_;
  int rate_hz_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_ = false;  // the paced loop reads it without the lock
  std::mutex stopping_;
  std::condition_variable stopped_;
};

}  // namespace mireldan
