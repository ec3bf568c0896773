#include "player/effects.h"

// The handlers of the effects are yet to come: until then every effect is
// accepted and changes nothing, as the ignored effects do.
namespace mireldan {

void NoEffect(PlayerState&, ChannelRecord&, uint8_t) {}

void ArpeggioSetUp(PlayerState&, ChannelRecord&, uint8_t) {}
void TonePortamentoSetUp(PlayerState&, ChannelRecord&, uint8_t) {}
void VibratoSetUp(PlayerState&, ChannelRecord&, uint8_t) {}
void SampleOffset(PlayerState&, ChannelRecord&, uint8_t) {}
void PositionJump(PlayerState&, ChannelRecord&, uint8_t) {}
void SetVolume(PlayerState&, ChannelRecord&, uint8_t) {}
void PatternBreak(PlayerState&, ChannelRecord&, uint8_t) {}
void SpeedAndTempo(PlayerState&, ChannelRecord&, uint8_t) {}
void FineSlideUp(PlayerState&, ChannelRecord&, uint8_t) {}
void FineSlideDown(PlayerState&, ChannelRecord&, uint8_t) {}
void FineVolumeUp(PlayerState&, ChannelRecord&, uint8_t) {}
void FineVolumeDown(PlayerState&, ChannelRecord&, uint8_t) {}

void Arpeggio(PlayerState&, ChannelRecord&, uint8_t) {}
void SlideUp(PlayerState&, ChannelRecord&, uint8_t) {}
void SlideDown(PlayerState&, ChannelRecord&, uint8_t) {}
void TonePortamento(PlayerState&, ChannelRecord&, uint8_t) {}
void Vibrato(PlayerState&, ChannelRecord&, uint8_t) {}
void TonePortamentoAndVolumeSlide(PlayerState&, ChannelRecord&, uint8_t) {}
void VibratoAndVolumeSlide(PlayerState&, ChannelRecord&, uint8_t) {}
void VolumeSlide(PlayerState&, ChannelRecord&, uint8_t) {}
void Retrigger(PlayerState&, ChannelRecord&, uint8_t) {}
void NoteCut(PlayerState&, ChannelRecord&, uint8_t) {}
void NoteDelay(PlayerState&, ChannelRecord&, uint8_t) {}

}  // namespace mireldan
