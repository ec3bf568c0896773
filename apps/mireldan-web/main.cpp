// mireldan-web: the show in a page, on the capture's machine: virtual time
// that the page paces on its audio clock, the camera's frames on a canvas,
// the recorder's 48 kHz track in an audio worklet.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tick_watch.h"
#include "intro/intro.h"
#include "platform/bus/port_bus.h"
#include "platform/capture/audio_track.h"
#include "platform/capture/frame_recorder.h"
#include "platform/capture/text_raster.h"
#include "platform/capture/text_screen.h"
#include "platform/gf1/card.h"
#include "platform/host/heap_memory.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"
#include "platform/time/virtual_clock.h"
#include "platform/vga/vga.h"
#include "platform/web/canvas_screen.h"
#include "platform/web/page_console.h"
#include "platform/web/page_sound.h"

namespace mireldan {
namespace {

// As the capture has them: the closing text held after the program ends,
// and what the PC's screen held when the program was started.
constexpr Picoseconds kClosingHold = 3 * kPicosecondsPerSecond;
constexpr char kPrompt[] = "C:\\>";
constexpr char kCommand[] = "mireldan";
constexpr char kModuleName[] = "kel-chip.mod";

// The capture's PC, wired in the same order on the same bus.
struct PageMachine {
  explicit PageMachine(std::vector<uint8_t> module) {
    if (!module.empty()) files.Add(kModuleName, std::move(module));
    card.Attach(bus);
    clock.Add(timer.driver);
    vga.Attach(bus);
    recorder.AddSink(screen);
    track.AddSink(sound);
  }

  VirtualClock clock;
  PortBus bus;
  HostEnvironment environment;
  InMemoryFiles files;
  HostMemoryBlocks blocks;
  gf1::Card card{UltrasndCardPort(environment)};
  AudioTrack track{card};
  CardAudio audio{card, [this](const gf1::StereoFrame* frames, size_t count) { track.Take(frames, count); }};
  PcTimer timer{clock, bus, &audio};
  TickWatch watch{timer.interrupts, bus};
  Player player{{bus, files, blocks, environment, watch, timer.interrupts}};
  TextScreen text;
  PageConsole console{text};
  TextRaster raster;
  FrameRecorder recorder{clock, text, raster};
  Vga vga{clock, &recorder};
  RecordedDisplay display{vga, recorder};
  CanvasScreen screen;
  PageSound sound;
  HeapMemory memory;
  IntroState state;
};

PageMachine* machine = nullptr;

}  // namespace
}  // namespace mireldan

extern "C" {

// The whole show with `module` (empty: no music), the keyboard held at poll
// `hold_at` (0: never); returns the exit status.
EMSCRIPTEN_KEEPALIVE int web_run_show(uint8_t* module, int size, uint32_t hold_at) {
  using namespace mireldan;
  auto pc = std::make_unique<PageMachine>(std::vector<uint8_t>(module, module + size));
  machine = pc.get();
  pc->player.InitPlayer();
  pc->text.Type(kPrompt);
  pc->text.Type(kCommand);
  pc->text.NewLine();
  pc->console.HoldAtPoll(hold_at);
  IntroMachine intro{pc->bus, pc->display, pc->console, pc->memory, pc->player};
  const int status = RunIntro(intro, pc->state);
  const Picoseconds end = pc->clock.Now() + kClosingHold;
  pc->recorder.Finish(pc->vga, end);
  pc->clock.WaitUntil(end);
  pc->track.Finish(end);
  machine = nullptr;
  return status;
}

// A key on the page's keyboard, or a tap.
EMSCRIPTEN_KEEPALIVE void web_press_key() {
  if (mireldan::machine) mireldan::machine->console.Press();
}
}
