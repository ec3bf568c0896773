#pragma once
// One run of the mireldan program against a private X server, in a pseudo
// terminal or with plain pipes, with a key at a chosen moment, timed from the
// outside.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/x_server.h"

namespace mireldan {

enum class Attached : uint8_t {
  kTerminal,  // stdin, stdout and stderr on a pseudo terminal, 80 x 25
  kPipes,     // stdin from /dev/null, stdout and stderr into pipes
};

enum class KeyFrom : uint8_t {
  kNobody,
  kWindowKey,        // a key press sent to the window
  kWindowClose,      // the window manager's close request
  kWindowDestroyed,  // the window destroyed by another client
  kTerminal,         // typed on the terminal during the effect
  kTypedAhead,       // typed on the terminal before the program started
};

enum class AudioOut : uint8_t {
  kSilent,    // SDL's dummy driver: a device that plays nothing
  kNone,      // a driver SDL does not have: no audio device, the music runs silent
  kNoServer,  // the sound server's driver with no server to reach: no device either
  kDisk,      // SDL's disk driver, writing the device's samples to a file at the device's pace
};

struct ShowScript {
  std::vector<std::string> arguments = {};
  Attached attached = Attached::kTerminal;
  KeyFrom key = KeyFrom::kNobody;
  double key_after_window_s = 0.25;  // early: the rest of the show takes 6 s anyway
  // Makes the window 1280 x 720 and grabs it half a second later, 0.1 s before the key.
  bool grab_wide_window = false;
  std::string display = {};          // empty: none
  bool runtime_directory = true;     // XDG_RUNTIME_DIR set, as a desktop session sets it
  std::vector<uint8_t> module = {};  // the working directory's kel-chip.mod; empty: none
  AudioOut audio = AudioOut::kSilent;
  bool report_audio = false;  // asks for the audio line on stderr at the end
  // At the key's moment, also: this signal sent (SIGINT as a typed ^C on the
  // terminal), and the module removed with other bytes put in its place.
  int signal = 0;
  bool replace_module = false;
  bool hangup_ignored = false;  // SIGHUP ignored from the start, as nohup does
};

struct ShowOutcome {
  // Seconds from the start of the program; negative when it did not happen.
  double window_mapped_s = -1, window_unmapped_s = -1, key_s = -1, end_s = -1;
  std::string window_title;
  int exit_status = -1;  // -1 when it did not exit normally
  int end_signal = 0;    // the signal that ended it, if one did
  std::string output;    // the terminal's or the stdout pipe's bytes
  std::string errors;    // the stderr pipe's bytes
  Image wide_window;
  // The terminal after the end: line editing and echo back on, and what is
  // still waiting to be read there.
  bool terminal_restored = false;
  bool terminal_as_before = false;  // every setting as it was before the start
  std::string left_for_shell;
  bool module_open_at_key = false;  // the program still held the module file open
  std::vector<int16_t> audio;       // what the disk driver wrote, left and right in turn
};

ShowOutcome RunShow(const std::string& program, const ShowScript& script, XServer* x);

}  // namespace mireldan
