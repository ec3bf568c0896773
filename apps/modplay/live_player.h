#pragma once
// Modules played in real time through the emulated card to the audio
// device, one after another, with the live view and the keys.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "apps/modplay/live_view.h"
#include "apps/modplay/terminal.h"
#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"

namespace mireldan {

struct LiveMachine;

// The listener's gain, from the command line and the volume keys.
inline constexpr double kMinGainDb = -40, kMaxGainDb = 24;

class LivePlayer {
 public:
  // passes: how often each song plays through before the next file (0: on
  // until the listener goes to another); pattern:
  // the view starts with the pattern instead of the meters. Opens the audio
  // device; without one it says so, and the songs play in silence.
  LivePlayer(int passes, ReplaySettings replay, bool pattern = false);
  ~LivePlayer();
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  enum class Outcome { kEnded, kNextFile, kPreviousFile, kQuit, kSignal };
  // The module has passed RefusalReason and loads.
  Outcome Play(const std::string& path, const std::vector<uint8_t>& module, int number, int count, Terminal& terminal);

 private:
  // A key that changes what the listener hears: the change made, and the
  // words that say it; "" for any other key.
  std::string Adjust(const KeyPress& press, int channels);

  int passes_;
  LiveView view_ = LiveView::kMeters;
  std::unique_ptr<LiveMachine> machine_;
  // The listener's mix and channels, kept from file to file.
  int stereo_percent_;
  double gain_db_;
  std::array<uint8_t, kMaxChannels> channel_volume_ = FullChannelVolumes();
  bool solo_next_ = false;  // s: the next digit names the channel heard alone
  int first_channel_ = 0;   // the pattern view's first column, from 0
  int first_sample_ = 0;    // the sample view's first line, from 0
};

}  // namespace mireldan
