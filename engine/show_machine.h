#pragma once
// The intro's PC in virtual time, as a camera and a recorder on the line out
// take it: the player's machine (the card where ULTRASND puts it) with the
// VGA on the same bus and clock, the camera's frames from the VGA, the
// card's output as a 48 kHz track, the text screen the show starts on.
#include "engine/machine.h"
#include "platform/capture/audio_track.h"
#include "platform/capture/frame_recorder.h"
#include "platform/capture/text_raster.h"
#include "platform/capture/text_screen.h"
#include "platform/host/heap_memory.h"
#include "platform/vga/vga.h"

namespace mireldan {

struct ShowMachine {
  // The player opens its module from `files`.
  explicit ShowMachine(Files& files)
      : pc({.sink = [this](const gf1::StereoFrame* frames, size_t count) { track.Take(frames, count); },
            .files = &files,
            .card_from_environment = true}) {
    vga.Attach(pc.Bus());
  }

  // The card's output goes to the track, which is made before the clock
  // first moves.
  Machine pc;
  VirtualClock& clock = pc.Virtual();
  AudioTrack track{pc.Card()};
  TextScreen text;
  TextRaster raster;
  FrameRecorder recorder{clock, text, raster};
  Vga vga{clock, &recorder};
  RecordedDisplay display{vga, recorder};
  HeapMemory memory;
};

}  // namespace mireldan
