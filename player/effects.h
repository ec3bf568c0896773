#pragma once
// The effect handlers and the four tables that choose them: by effect number
// for the row tick and the other ticks, and by the high nibble of the
// parameter for the extended effect 0xE; each table has a row per replay mode. A handler gets the channel and the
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

// 8xx in the files whose pans all lie in 00..80: 80 is right, A4 the centre.
inline constexpr uint8_t kHalfRangeRight = 0x80, kHalfRangeCentre = 0xA4;

// A channel as the tracker replay starts it, at `pan`.
void ResetTrackerChannel(TrackerChannel& tracker, uint8_t pan);
// A note starts: the waveforms go back to their start unless E4x/E7x say not.
void StartTrackerNote(TrackerChannel& tracker, ChannelRecord& channel);

// The tracker replay's own, row tick.
void TrackerArpeggioSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TremoloSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SetPan(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerSampleOffset(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerPositionJump(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerSetVolume(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerPatternBreak(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerSpeedAndTempo(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerFineSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerFineSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void VibratoWaveform(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SetFinetune(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void PatternLoop(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TremoloWaveform(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void SetCoarsePan(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerFineVolumeUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerFineVolumeDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerCutAtOnce(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void PatternDelay(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerRetriggerOnRow(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// The tracker replay's own, other ticks.
void TrackerSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerVibrato(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerTonePortamento(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerTonePortamentoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerVibratoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void Tremolo(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerRetrigger(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerNoteCut(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void TrackerNoteDelay(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
// E1y, E2y, EAy, EBy again at the first tick of each repeat of an EEx row.
void RepeatFineSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void RepeatFineSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void RepeatFineVolumeUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter);
void RepeatFineVolumeDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter);

// Vibrato and tremolo shapes by E4x/E7x (low two bits) and position 0..63:
// sine, ramp, square, and square again for 3.
inline constexpr std::array<std::array<uint8_t, 64>, 4> Waveforms = [] {
  std::array<std::array<uint8_t, 64>, 4> table{};
  for (int i = 0; i < 64; ++i) {
    table[0][i] = VibratoTable[i & 31];
    table[1][i] = static_cast<uint8_t>(i < 32 ? 255 - i * 8 : (i & 31) * 8);
    table[2][i] = table[3][i] = 255;
  }
  return table;
}();

using EffectTable = std::array<std::array<EffectHandler, 16>, kReplayModes>;

// Entry 0xE of the main tables is never used: 0xE goes to the extended tables.
inline constexpr EffectTable RowTickEffects = {{
    {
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
    },
    {
        TrackerArpeggioSetUp,  // 0
        NoEffect,              // 1
        NoEffect,              // 2
        TonePortamentoSetUp,   // 3
        VibratoSetUp,          // 4
        NoEffect,              // 5
        NoEffect,              // 6
        TremoloSetUp,          // 7
        SetPan,                // 8
        TrackerSampleOffset,   // 9
        NoEffect,              // A
        TrackerPositionJump,   // B
        TrackerSetVolume,      // C
        TrackerPatternBreak,   // D
        NoEffect,              // E
        TrackerSpeedAndTempo,  // F
    },
}};

inline constexpr EffectTable RowTickExtendedEffects = {{
    {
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
    },
    {
        NoEffect,               // E0
        TrackerFineSlideUp,     // E1
        TrackerFineSlideDown,   // E2
        NoEffect,               // E3
        VibratoWaveform,        // E4
        SetFinetune,            // E5
        PatternLoop,            // E6
        TremoloWaveform,        // E7
        SetCoarsePan,           // E8
        TrackerRetriggerOnRow,  // E9
        TrackerFineVolumeUp,    // EA
        TrackerFineVolumeDown,  // EB
        TrackerCutAtOnce,       // EC
        NoEffect,               // ED
        PatternDelay,           // EE
        NoEffect,               // EF
    },
}};

inline constexpr EffectTable OtherTickEffects = {{
    {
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
    },
    {
        Arpeggio,                             // 0
        TrackerSlideUp,                       // 1
        TrackerSlideDown,                     // 2
        TrackerTonePortamento,                // 3
        TrackerVibrato,                       // 4
        TrackerTonePortamentoAndVolumeSlide,  // 5
        TrackerVibratoAndVolumeSlide,         // 6
        Tremolo,                              // 7
        NoEffect,                             // 8
        NoEffect,                             // 9
        TrackerVolumeSlide,                   // A
        NoEffect,                             // B
        NoEffect,                             // C
        NoEffect,                             // D
        NoEffect,                             // E
        NoEffect,                             // F
    },
}};

inline constexpr EffectTable OtherTickExtendedEffects = {{
    {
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
    },
    {
        NoEffect,              // E0
        RepeatFineSlideUp,     // E1
        RepeatFineSlideDown,   // E2
        NoEffect,              // E3
        NoEffect,              // E4
        NoEffect,              // E5
        NoEffect,              // E6
        NoEffect,              // E7
        NoEffect,              // E8
        TrackerRetrigger,      // E9
        RepeatFineVolumeUp,    // EA
        RepeatFineVolumeDown,  // EB
        TrackerNoteCut,        // EC
        TrackerNoteDelay,      // ED
        NoEffect,              // EE
        NoEffect,              // EF
    },
}};

}  // namespace mireldan
