#pragma once
// The terminal while a song plays: keys as they are typed, without echo; a
// view redrawn in place, cut to the window so that it never scrolls; the
// terminal's own settings back whichever way the program ends or while it
// is stopped (Ctrl-Z), and the keys taken again when it goes on.
#include <csignal>
#include <string>
#include <vector>

namespace mireldan {

enum class Key {
  kNone,
  kPause,
  kNextPosition,
  kPreviousPosition,
  kSeekForward,  // by kSeekStepSeconds
  kSeekBack,
  kNextFile,
  kPreviousFile,
  kQuit,
  kSwitchView,
  kVolumeUp,
  kVolumeDown,
  kStereoWider,
  kStereoNarrower,
  kChannel,  // a digit: mute or unmute a channel, or the one soloed
  kSolo,
  kUnmuteAll,
  kChannelsLeft,  // the pattern view's columns, for a song wider than the terminal
  kChannelsRight,
};

struct KeyPress {
  Key key = Key::kNone;
  int channel = 0;  // kChannel: from 0 (key 1) to 9 (key 0)
};

class Terminal {
 public:
  Terminal();   // takes the keyboard when stdin is a terminal of the foreground
  ~Terminal();  // gives it back, cursor shown
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ShowsView() const { return view_; }
  // The columns a line of the view may fill.
  static int Columns();
  // The lines the view may fill: all but the one left for the cursor.
  static int Lines();
  // Waits up to timeout_ms for a key.
  KeyPress WaitForKey(int timeout_ms);
  // Redraws the view: the same number of lines as the last one, or a new one.
  void Draw(const std::vector<std::string>& lines);
  // The view stays as it is; what follows goes below it.
  void LeaveView();

  // The signal that asked the program to end (EndSignal), or 0; a terminal
  // that went away counts as SIGHUP.
  int EndSignal() const;

 private:
  KeyPress Decode();

  bool keys_ = false, view_ = false;
  int drawn_lines_ = 0;
  std::string pending_;  // bytes of a key not yet whole
  bool hung_up_ = false;
};

}  // namespace mireldan
