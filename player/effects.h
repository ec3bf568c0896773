#pragma once
// The effect handlers and the four tables that choose them: by effect number
// for the row tick and the other ticks, and by the high nibble of the
// parameter for the extended effect 0xE. A handler gets the channel and the
// parameter (for 0xE its low nibble); it changes only the channel record and
// the song position, speed and tempo words, never the card.
#include <array>
#include <cstdint>

#include "player/player_state.h"

namespace mireldan {

using EffectHandler = void (*)(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// Half a sine wave: 255 x sin(pi x i / 32), rounded.
inline constexpr std::array<uint8_t, 32> VibratoTable = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                                         225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                                         212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

void NoEffect(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// Row tick.
void ArpeggioSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TonePortamentoSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void VibratoSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SampleOffset(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void PositionJump(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SetVolume(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void PatternBreak(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SpeedAndTempo(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void FineSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void FineSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void FineVolumeUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void FineVolumeDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// Other ticks.
void Arpeggio(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TonePortamento(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void Vibrato(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TonePortamentoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void VibratoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void VolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void Retrigger(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void NoteCut(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void NoteDelay(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// Entry 0xE of the main tables is never used: 0xE goes to the extended tables.
inline constexpr std::array<EffectHandler, 16> RowTickEffects = {
    ArpeggioSetUp,        // 0
    NoEffect,             // 1
    NoEffect,             // 2
    TonePortamentoSetUp,  // 3
    VibratoSetUp,         // 4
    NoEffect,             // 5
    NoEffect,             // 6
    NoEffect,             // 7
    NoEffect,             // 8
    SampleOffset,         // 9
    NoEffect,             // A
    PositionJump,         // B
    SetVolume,            // C
    PatternBreak,         // D
    NoEffect,             // E
    SpeedAndTempo,        // F
};

inline constexpr std::array<EffectHandler, 16> RowTickExtendedEffects = {
    NoEffect,        // E0
    FineSlideUp,     // E1
    FineSlideDown,   // E2
    NoEffect,        // E3
    NoEffect,        // E4
    NoEffect,        // E5
    NoEffect,        // E6
    NoEffect,        // E7
    NoEffect,        // E8
    NoEffect,        // E9
    FineVolumeUp,    // EA
    FineVolumeDown,  // EB
    NoEffect,        // EC
    NoEffect,        // ED: the row processing holds the note back
    NoEffect,        // EE
    NoEffect,        // EF
};

inline constexpr std::array<EffectHandler, 16> OtherTickEffects = {
    Arpeggio,                      // 0
    SlideUp,                       // 1
    SlideDown,                     // 2
    TonePortamento,                // 3
    Vibrato,                       // 4
    TonePortamentoAndVolumeSlide,  // 5
    VibratoAndVolumeSlide,         // 6
    NoEffect,                      // 7
    NoEffect,                      // 8
    NoEffect,                      // 9
    VolumeSlide,                   // A
    NoEffect,                      // B
    NoEffect,                      // C
    NoEffect,                      // D
    NoEffect,                      // E
    NoEffect,                      // F
};

inline constexpr std::array<EffectHandler, 16> OtherTickExtendedEffects = {
    NoEffect,   // E0
    NoEffect,   // E1
    NoEffect,   // E2
    NoEffect,   // E3
    NoEffect,   // E4
    NoEffect,   // E5
    NoEffect,   // E6
    NoEffect,   // E7
    NoEffect,   // E8
    Retrigger,  // E9
    NoEffect,   // EA
    NoEffect,   // EB
    NoteCut,    // EC
    NoteDelay,  // ED
    NoEffect,   // EE
    NoEffect,   // EF
};

}  // namespace mireldan
