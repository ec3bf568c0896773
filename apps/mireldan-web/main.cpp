// mireldan-web: the show in a page, on the capture's machine: virtual time
// that the page paces on its audio clock, the camera's frames on a canvas,
// the recorder's 48 kHz track in an audio worklet.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/show_machine.h"
#include "intro/intro.h"
#include "platform/capture/audio_track.h"
#include "platform/capture/frame_recorder.h"
#include "platform/capture/text_raster.h"
#include "platform/capture/text_screen.h"
#include "platform/host/heap_memory.h"
#include "platform/host/in_memory_files.h"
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

// The capture's PC, wired as the capture wires it; its frames and sound to
// the page.
struct PageMachine {
  explicit PageMachine(std::vector<uint8_t> module) {
    if (!module.empty()) files.Add(kModuleName, std::move(module));
    recorder.AddSink(screen);
    track.AddSink(sound);
  }

  InMemoryFiles files;
  // The card's output goes to the track, which is made before the clock
  // first moves.
  ShowMachine show{{.sink = [this](const gf1::StereoFrame* frames, size_t count) { track.Take(frames, count); },
                    .files = &files,
                    .card_from_environment = true},
                   &recorder};
  VirtualClock& clock = show.pc.Virtual();
  AudioTrack track{show.pc.Card()};
  TextScreen text;
  TextRaster raster;
  FrameRecorder recorder{clock, text, raster};
  RecordedDisplay display{show.vga, recorder};
  HeapMemory memory;
  PageConsole console{text};
  CanvasScreen screen;
  PageSound sound;
  IntroState state;
};

PageMachine* machine = nullptr;
uint32_t key_seen_at = 0;

}  // namespace
}  // namespace mireldan

extern "C" {

// The whole show with `module` (empty: no music), the keyboard held at poll
// `hold_at` (0: never); returns the exit status.
EMSCRIPTEN_KEEPALIVE int web_run_show(uint8_t* module, int size, uint32_t hold_at) {
  using namespace mireldan;
  auto pc = std::make_unique<PageMachine>(std::vector<uint8_t>(module, module + size));
  machine = pc.get();
  pc->text.Type(kPrompt);
  pc->text.Type(kCommand);
  pc->text.NewLine();
  pc->console.HoldAtPoll(hold_at);
  IntroMachine intro{pc->show.pc.Bus(), pc->display, pc->console, pc->memory, pc->show.pc.player()};
  const int status = RunIntro(intro, pc->state);
  const Picoseconds end = pc->clock.Now() + kClosingHold;
  // The closing text's frame lasts until `end`, whose sound is made only
  // after it: waiting for that sound would wait for ever.
  pc->screen.StopPacing();
  pc->recorder.Finish(pc->show.vga, end);
  pc->clock.WaitUntil(end);
  pc->track.Finish(end);
  key_seen_at = pc->console.KeySeenAt();
  machine = nullptr;
  return status;
}

// A key on the page's keyboard, or a tap.
EMSCRIPTEN_KEEPALIVE void web_press_key() {
  if (mireldan::machine) mireldan::machine->console.Press();
}

// The keyboard poll of the last show that first saw a key (0: none did).
EMSCRIPTEN_KEEPALIVE uint32_t web_key_seen_at() { return mireldan::key_seen_at; }
}
