/*
 * Runs the show in one blocking call, paced by the vertical retrace. Each frame is composed in an
 * off-screen buffer, then shown with its cycled palette, until a key or the frame budget ends the
 * loop. Both ways out stop the music and reset the card.
 */
#include "intro/intro.h"

#include "assets/pictures.h"
#include "intro/closing_text.h"
#include "video/display_pipeline.h"
#include "video/effect_frame.h"

namespace mireldan {
namespace {

constexpr char kModuleName[] = "kel-chip.mod";

void StopAndResetMusic(Player& player) {
  player.StopMusic();
  player.ResetCard();
}

void WriteClosingText(Console& console) {
  for (std::string_view line : ClosingText) {
    if (!line.empty()) console.Write(line.data(), line.size());
    console.NewLine();
  }
}

}  // namespace

int RunIntro(IntroMachine& machine, IntroState& state) {
  PortIo& ports = machine.ports;
  Player& player = machine.player;
  VideoHardware video{ports, machine.display, machine.memory};

  player.ResetCard();
  // The size less the terminating NUL: 12 characters.
  player.LoadModule(kModuleName, sizeof(kModuleName) - 1);
  player.StartMusic();
  WaitRetrace(ports);
  // A failed load or start is not fatal: the show goes on without music.
  if (!player.ModuleLoaded() || !player.MusicPlaying()) StopAndResetMusic(player);

  for (int line = 0; line < kScrollAwayLines; ++line) {
    WaitRetrace(ports);
    machine.console.NewLine();
  }

  FrameBuffer* frame = AllocateFrameBuffer(machine.memory);
  if (!frame) {
    // The effect mode is not set yet, so only the music needs undoing.
    StopAndResetMusic(player);
    return kExitNoFrameBuffer;
  }
  SetEffectMode(video);
  for (int n = 0; n < 16; ++n) state.palette[n] = BaseColours[n];
  ComputeWaveTables(state.tables);
  state.plasma.phase = {};
  state.logo.phase = {};
  FillRowOffset(state.tables);
  UploadPalette(ports, state.palette);

  for (;;) {
    // DrawPlasma, then DrawLogo over it, in one pass.
    DrawPlasmaAndLogo(state.plasma, state.logo, state.tables, kIntroPlasmaSteps, LogoTexture, *frame);
    // Worked out before the wait, so that only the copy and the upload follow the retrace.
    CycleColours(state.cycle, state.tables, state.palette, 16, 224);
    WaitRetrace(ports);
    CopyToScreen(machine.display, *frame);
    UploadPalette(ports, state.palette);
    // Decremented before the test, so it must come in as 1 or more: 0 would wrap to 65535.
    --state.FramesLeft;
    if (machine.console.KeyWaiting() || state.FramesLeft == 0) break;
  }

  CopyToScreen(machine.display, ClosingPicture);
  for (int hold = 0; hold < kHoldRetraces; ++hold) WaitRetrace(ports);
  FadeOut(ports, state.palette);

  SetTextMode(video);
  ReleaseFrameBuffer(machine.memory, frame);
  StopAndResetMusic(player);
  WriteClosingText(machine.console);
  return 0;
}

}  // namespace mireldan
