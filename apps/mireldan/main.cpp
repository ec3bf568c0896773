// mireldan: the intro in real time. The terminal is the text screen, a window
// the effect mode.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/machine.h"
#include "engine/music_file.h"
#include "engine/show_machine.h"
#include "intro/intro.h"
#include "platform/host/heap_memory.h"
#include "platform/host/sdl_window.h"
#include "platform/host/terminal_console.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kNoDisplay = 1;

constexpr char kHelp[] =
    "Usage: mireldan [OPTION]\n"
    "Show the intro: the terminal is its text screen, a window its picture, and the\n"
    "music plays through the emulated sound card. Any key ends the effect early;\n"
    "closing the window ends the show at once, with its closing text.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "In the window, F11 or Alt+Enter switches fullscreen on and off.\n"
    "The music is read from kel-chip.mod in the current directory (or, when it has\n"
    "none, from " MIRELDAN_DATA_DIR
    "); ULTRASND picks the sound card's base\n"
    "port. Without the module or an audio device the show goes on silent and says\n"
    "why on stderr at the end; with MIRELDAN_AUDIO_REPORT set, one line more there\n"
    "tells where the sound went and how often it was late. Without a screen,\n"
    "mireldan-capture renders the show to a video file.\n";

// Prints the hint alone; the caller has already named the wrong argument on the line before.
int UsageError() {
  std::fputs("Try 'mireldan --help' for more information.\n", stderr);
  return kUsageError;
}

// -1 to go on with the show, otherwise the exit status.
int ParseCommandLine(int argc, char** argv) {
  constexpr option kOptions[] = {{"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
  // Keeps getopt quiet, as the default case words the errors itself.
  opterr = 0;
  for (;;) {
    switch (getopt_long(argc, argv, "", kOptions, nullptr)) {
      case -1:
        // The program takes no operands, so a word left after the options is an error.
        if (optind < argc) {
          std::fprintf(stderr, "mireldan: extra operand '%s'\n", argv[optind]);
          return UsageError();
        }
        return -1;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::puts("mireldan " MIRELDAN_VERSION);
        return 0;
      default:
        // A long option is shown as it was typed. For a short one optopt holds the letter, because
        // in a cluster such as -xy optind doesn't move on until the last letter is read.
        if (std::strncmp(argv[optind - 1], "--", 2) == 0)
          std::fprintf(stderr, "mireldan: unrecognized option '%s'\n", argv[optind - 1]);
        else
          std::fprintf(stderr, "mireldan: invalid option -- '%c'\n", optopt);
        return UsageError();
    }
  }
}

// The player's PC in real time, with the VGA on its bus and the intro's
// services beside it.
struct Machine {
  explicit Machine(mireldan::Screen& screen)
      : show({.timing = mireldan::Timing::kRealTime, .files = &files, .card_from_environment = true}, &screen) {}
  mireldan::MusicFile files{"kel-chip.mod", MIRELDAN_DATA_DIR};
  mireldan::ShowMachine show;
  mireldan::Machine& pc = show.pc;
  mireldan::HeapMemory memory;
  mireldan::IntroState state;
};

// The intro's ports. Once the window is closed nothing is left to watch:
// each read of the input status flips its retrace bit, so the retraces the
// show still waits for (the closing picture's hold, the fade) pass at once
// and it goes straight on to the text mode, the music's stop and the
// closing text.
class ShowPorts final : public mireldan::PortIo {
 public:
  ShowPorts(mireldan::PortIo& ports, const mireldan::SdlWindow& window) : ports_(ports), window_(window) {}
  uint8_t In8(uint16_t port) override {
    if (port != kInputStatus || !window_.Closed()) return ports_.In8(port);
    retrace_ ^= kVerticalRetrace;
    return retrace_;
  }
  uint16_t In16(uint16_t port) override { return ports_.In16(port); }
  void Out8(uint16_t port, uint8_t value) override { ports_.Out8(port, value); }
  void Out16(uint16_t port, uint16_t value) override { ports_.Out16(port, value); }

 private:
  static constexpr uint16_t kInputStatus = 0x3DA;
  static constexpr uint8_t kVerticalRetrace = 0x08;
  mireldan::PortIo& ports_;
  const mireldan::SdlWindow& window_;
  uint8_t retrace_ = 0;
};

// Without music or without a device, one line on stderr after the show says
// why it was silent. MIRELDAN_AUDIO_REPORT set: one line more, with the timer
// periods the music's handler served.
void ReportAudio(const mireldan::AudioDevice::Report& report, const mireldan::Player& player,
                 const mireldan::MusicFile& music) {
  const uint32_t music_periods = player.State().InterruptCount;
  if (const std::string silence = mireldan::SilenceReason(music, "kel-chip.mod"); !silence.empty())
    std::fprintf(stderr, "mireldan: no music: %s; the show ran silent\n", silence.c_str());
  else if (report.driver.empty())
    std::fprintf(stderr, "mireldan: no audio device (%s); the music played in silence\n", report.failure.c_str());
  if (!std::getenv("MIRELDAN_AUDIO_REPORT")) return;
  const std::string device =
      report.driver.empty() ? "none (silent)" : report.driver + " at " + std::to_string(report.rate_hz) + " Hz";
  std::fprintf(stderr, "mireldan: audio: %s, %llu underruns, %lu music periods\n", device.c_str(),
               static_cast<unsigned long long>(report.underruns), static_cast<unsigned long>(music_periods));
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = ParseCommandLine(argc, argv); status >= 0) return status;

  mireldan::TerminalConsole console;
  std::string error;
  const std::unique_ptr<mireldan::SdlWindow> window = mireldan::SdlWindow::Open(console, error);
  if (!window) {
    std::fprintf(stderr,
                 "mireldan: no display available (%s); mireldan-capture renders the show to a video file without "
                 "one\n",
                 error.c_str());
    return kNoDisplay;
  }
  console.TakeTerminal();

  const auto machine = std::make_unique<Machine>(*window);
  machine->pc.StartAudio();
  ShowPorts ports(machine->pc.Bus(), *window);
  mireldan::IntroMachine intro{ports, machine->show.vga, console, machine->memory, machine->pc.player()};
  const int status = mireldan::RunIntro(intro, machine->state);
  ReportAudio(machine->pc.StopAudio(), machine->pc.player(), machine->files);
  return status;
}
