// mireldan: the intro in real time. The terminal is the text screen, a window
// the effect mode.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "intro/intro.h"
#include "platform/time/audio_clock.h"
#include "platform/bus/port_bus.h"
#include "platform/capture/silent_show.h"
#include "platform/host/heap_memory.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/posix_files.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/sdl_window.h"
#include "platform/host/steady_clock.h"
#include "platform/host/terminal_console.h"
#include "platform/pc/timer_driver.h"
#include "platform/vga/vga.h"
#include "player/front_end.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kNoDisplay = 1;

constexpr char kHelp[] =
    "Usage: mireldan [OPTION]\n"
    "Show the intro: the terminal is its text screen, a window its picture, and the\n"
    "music plays through the emulated sound card. Any key ends the effect early.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "In the window, F11 or Alt+Enter switches fullscreen on and off.\n"
    "The music is read from kel-chip.mod in the current directory; ULTRASND picks\n"
    "the sound card's base port. Without the module or an audio device the show\n"
    "goes on silent and says why on stderr at the end; with MIRELDAN_AUDIO_REPORT\n"
    "set, one line more there tells where the sound went and how often it was\n"
    "late. Without a screen, mireldan-capture renders the show to a video file.\n";

int UsageError() {
  std::fputs("Try 'mireldan --help' for more information.\n", stderr);
  return kUsageError;
}

// -1 to go on with the show, otherwise the exit status.
int ParseCommandLine(int argc, char** argv) {
  constexpr option kOptions[] = {{"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
  opterr = 0;
  for (;;) {
    switch (getopt_long(argc, argv, "", kOptions, nullptr)) {
      case -1:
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
        if (std::strncmp(argv[optind - 1], "--", 2) == 0)
          std::fprintf(stderr, "mireldan: unrecognized option '%s'\n", argv[optind - 1]);
        else
          std::fprintf(stderr, "mireldan: invalid option -- '%c'\n", optopt);
        return UsageError();
    }
  }
}

// Everything the show runs on, wired as on the PC.
struct Machine {
  explicit Machine(mireldan::Screen& screen)
      : vga(clock, &screen),
        audio(clock, music_time, bus, mireldan::UltrasndCardPort(environment), timer.timer, timer.interrupts) {
    vga.Attach(bus);
  }
  mireldan::SteadyClock clock;
  mireldan::PortBus bus;
  mireldan::HostEnvironment environment;
  mireldan::Vga vga;
  // The interval timer, the interrupt controller, the timer's vector and the
  // interrupt lock. The timer counts on the music's time, and the audio side
  // delivers its periods.
  mireldan::AudioClock music_time;
  mireldan::PcTimer timer{music_time, bus};
  mireldan::HeapMemory memory;
  mireldan::PosixFiles files;
  mireldan::HostMemoryBlocks blocks;
  mireldan::Player player{{bus, files, blocks, environment, timer.interrupts, timer.interrupts}};
  mireldan::IntroState state;
  // Last, so that it stops first.
  mireldan::SdlAudio audio;
};

// Without music or without a device, one line on stderr after the show says
// why it was silent. MIRELDAN_AUDIO_REPORT set: one line more, with the timer
// periods the music's handler served.
void ReportAudio(const mireldan::SdlAudio::Report& report, const mireldan::Player& player) {
  const uint32_t music_periods = player.State().InterruptCount;
  if (const std::string silence = mireldan::SilenceReason(player, "kel-chip.mod"); !silence.empty())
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
  machine->audio.Start();
  machine->player.InitPlayer();
  mireldan::IntroMachine intro{machine->bus, machine->vga, console, machine->memory, machine->player};
  const int status = mireldan::RunIntro(intro, machine->state);
  ReportAudio(machine->audio.Stop(), machine->player);
  return status;
}
