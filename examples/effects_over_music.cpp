// effects_over_music: plays a module and, over it, a sound effect for each of
// the keys 1 to 4. A host program's whole use of the library: effect samples
// made and registered first, then the module loaded and started, then the
// effects played whenever the player presses a key.
#include <mireldan/player.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kEffectRateHz = 22050;
constexpr double kPi = 3.14159265358979323846;

// The signal that asked the program to end, or 0.
volatile std::sig_atomic_t stop_signal = 0;
void RequestStop(int signal) { stop_signal = signal; }

// Ctrl-C, Ctrl-\, a closed terminal and kill all end the program the same
// way: the loop sees the signal, the terminal is put back, and the signal is
// raised again so that the shell sees how the program ended. No SA_RESTART:
// the wait for a key returns at once.
void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(signal, &action, nullptr);
}

// Four effects made in code, as signed 8-bit points at kEffectRateHz.
std::vector<uint8_t> Effect(int which) {
  const double seconds[] = {0.15, 0.4, 0.6, 0.3};
  const size_t length = static_cast<size_t>(seconds[which] * kEffectRateHz);
  std::vector<uint8_t> points(length);
  uint32_t noise = 12345;
  for (size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / kEffectRateHz;
    const double fade = 1.0 - static_cast<double>(n) / length;
    double value = 0;
    switch (which) {
      case 0:  // a blip
        value = std::sin(2 * kPi * 1760 * t);
        break;
      case 1:  // a burst of noise
        noise = noise * 1103515245 + 12345;
        value = static_cast<double>(noise >> 16 & 0xFF) / 127.5 - 1;
        break;
      case 2:  // a rising square wave
        value = std::sin(2 * kPi * (200 + 600 * t) * t) < 0 ? -0.6 : 0.6;
        break;
      default:  // a falling thud
        value = std::sin(2 * kPi * (120 - 100 * t) * t);
        break;
    }
    points[n] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * fade * 127)));
  }
  return points;
}

// The terminal in single-key mode while the program runs; the keys that
// send signals still do.
class RawKeys {
 public:
  RawKeys() : active_(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~RawKeys() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;
  // A key pressed within timeout_ms, or 0; 'q' at the end of input.
  static char Next(int timeout_ms) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char key = 0;
    if (poll(&in, 1, timeout_ms) > 0 && read(STDIN_FILENO, &key, 1) == 0) return 'q';
    return key;
  }

 private:
  // Declared first: active_'s initialiser reads the settings into it.
  termios saved_{};
  bool active_;
};

// Keys and the status line until q, the end of input or a signal; the
// terminal is as it was again when this returns.
void Run(mireldan::ModulePlayer& player) {
  const RawKeys keys;
  for (char key = 0; key != 'q' && !stop_signal; key = RawKeys::Next(100)) {
    if (key >= '1' && key <= '4') {
      const int which = key - '1';
      // Centre, left, right and centre; the thud an octave down.
      const uint8_t pans[] = {7, 2, 13, 7};
      player.PlayEffectSample(static_cast<uint16_t>(which), which == 3 ? kEffectRateHz / 2 : kEffectRateHz,
                              pans[which]);
    }
    mireldan::PlayerStatus status = player.Status();
    // The effects go on sounding while the music is paused, as a pause
    // menu's clicks would.
    if (key == 'p') status.paused ? player.Resume() : player.Pause();
    if (key == '[' || key == ']') player.SeekSeconds(status.position_seconds + (key == ']' ? 10 : -10));
    status = player.Status();
    std::printf("\r%5.1f/%5.1f s  position %3u/%-3u row %2u speed %2u%s  levels", status.position_seconds,
                status.song_seconds, status.position + 1u, unsigned{status.song_length}, unsigned{status.row},
                unsigned{status.speed}, status.paused ? " paused" : "");
    for (int channel = 0; channel < status.channel_count; ++channel)
      std::printf(" %2u", unsigned{status.channel_levels[channel]});
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "Usage: effects_over_music MODULE\n"
        "Play MODULE; keys 1 to 4 play sound effects over it, p pauses the music (the\n"
        "effects still play), [ and ] go back and forward 10 seconds, q quits.\n",
        argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }

  mireldan::ModulePlayer player;
  std::vector<std::vector<uint8_t>> effects;
  for (int which = 0; which < 4; ++which) {
    effects.push_back(Effect(which));
    const uint16_t index =
        player.RegisterEffectSample({effects.back().data(), static_cast<uint16_t>(effects.back().size()), 63});
    if (index == mireldan::kEffectSampleFull)
      std::fprintf(stderr, "effects_over_music: no room for effect %d\n", which);
  }

  if (player.LoadModule(argv[1]) != mireldan::LoadResult::kLoaded) {
    std::fprintf(stderr, "effects_over_music: %s: %s\n", argv[1], player.LoadMessage().c_str());
    return 1;
  }
  player.StartMusic();

  CatchEndSignals();
  std::printf("Playing %s: keys 1 to 4 for effects, p to pause, [ ] to seek, q to quit.\n", argv[1]);
  Run(player);
  std::printf("\n");
  player.StopMusic();
  if (stop_signal) {
    // Ended as the signal would have ended it, now that the terminal is back.
    std::signal(stop_signal, SIG_DFL);
    std::raise(stop_signal);
  }
  return 0;
}
