#pragma once
// What plays a LiveOutput: a device whose callback pulls it or, without one,
// the output paced on the wall clock, in silence.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/live_output.h"
#include "platform/time/clock.h"

namespace mireldan {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // The output runs from now on.
  virtual void Start() = 0;

  // After the show: where the sound went, and how often it was late.
  struct Report {
    std::string driver;  // empty: no device, silent
    int rate_hz;
    uint64_t underruns;   // device buffers that took longer to fill than they play
    std::string failure;  // without a device: why it did not open
  };
  virtual Report Stop() = 0;
};

// The host's default device for `output`; clock: real time. Null where the
// program plays the output its own way (a web page's worklet).
std::unique_ptr<AudioDevice> OpenAudioDevice(HostClock& clock, LiveOutput& output);

}  // namespace mireldan
