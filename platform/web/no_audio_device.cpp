#include "platform/pc/audio_device.h"

namespace mireldan {

// A page plays the card's output through its own worklet.
std::unique_ptr<AudioDevice> OpenAudioDevice(HostClock&, LiveOutput&) { return nullptr; }

}  // namespace mireldan
