// The player against libxmp, an independent player, tick by tick over the
// modules in shared/mods: song position, row and tick, and per channel the
// pitch heard, the volume and the sample. Where this player differs by its
// own rules, the difference is listed once, with its reason, in
// kDifferences; anything else fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/song.h"
#include "engine/song_trace.h"
#include "player/rows.h"
#include "tests/conformance/libxmp_peer.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

// One channel's entry in a pattern row, unpacked from its four bytes. x() and y() are the
// parameter's high and low digit; for effect E the high digit picks the sub-command, so effect 0xE
// with parameter 0xC3 makes Extended(0xC) true and y() 3.
struct Cell {
  uint8_t sample;
  uint16_t period;
  uint8_t effect, parameter;
  uint8_t x() const { return parameter >> 4; }
  uint8_t y() const { return parameter & 0x0F; }
  bool Extended(uint8_t sub) const { return effect == 0xE && x() == sub; }
};

// A copy of what the comparison needs from one tick, since the player's state has moved on by the
// time the songs are compared. stopped_voices is filled in one callback later than the rest.
struct OurTick {
  TraceLine line;
  std::array<Cell, kMaxChannels> cells;          // of the row this tick belongs to
  uint32_t period;                               // timer period of the tick
  uint8_t stopped_voices = 0;                    // bit i: voice i had stopped by the next tick
  std::array<uint8_t, kMaxChannels> finetune{};  // FinetuneRow
  std::array<uint16_t, kMaxChannels> target{};   // TargetPeriod
  std::array<uint8_t, kMaxChannels> vibrato_depth{};
};

// end_period stays 0 when the play ended without the song coming back to a row it had played; the
// test asserts on that before it works out a length.
struct OurSong {
  std::vector<OurTick> ticks;
  uint32_t end_period = 0;
  std::array<uint16_t, kFrequencyPeriodLast + 1> frequencies{};
};

// Records one OurTick per callback until SongPass finds the song repeating or kMaxPeriods ends the
// play. A refused module gives an empty song and sets *loaded to false.
OurSong PlayOurs(const std::vector<uint8_t>& module, bool* loaded) {
  auto player = ModuleMachine();
  OurSong song;
  *loaded = player->LoadModule(module) == kLoaded;
  if (!*loaded) return song;
  SongPass pass;
  // Lives outside the callback because a row is decoded on its tick 0 only; the row's later ticks
  // copy the same cells.
  std::array<Cell, kMaxChannels> cells{};
  player->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        // The card now shows what became of the voices after the previous tick, so the flags go to
        // that tick. This comes before the check for the end of the pass, so that the last tick
        // gets its flags too.
        if (!song.ticks.empty()) {
          // What the voices did after the last tick's card writes.
          for (int i = 0; i < state.ChannelCount; ++i)
            if (gf1::Halted(player->Card().VoiceAt(static_cast<uint8_t>(i)).Control()))
              song.ticks.back().stopped_voices |= static_cast<uint8_t>(1u << i);
        }
        // The first tick that repeats is not recorded; its interrupt count marks where the pass
        // ended.
        if (!pass.Continues(line)) {
          song.end_period = state.InterruptCount;
          return false;
        }
        if (line.tick == 0) {
          // RowPointer has already moved past the row being played, so step back one row of 4
          // bytes per channel: 16 bytes with four channels.
          const uint8_t* row = state.PatternBlock + state.RowPointer - 4u * state.ChannelCount;
          for (int i = 0; i < state.ChannelCount; ++i) {
            const uint8_t* b = row + 4 * i;
            // The sample number is split over the high digits of bytes 0 and 2, and the period
            // over 12 bits. Bytes 01 AC 1C 20 give sample 1, period 0x1AC = 428, effect 0xC and
            // parameter 0x20.
            cells[i] = {static_cast<uint8_t>((b[0] & 0xF0) | b[2] >> 4),
                        static_cast<uint16_t>((b[0] & 0x0F) << 8 | b[1]), static_cast<uint8_t>(b[2] & 0x0F), b[3]};
          }
        }
        OurTick tick{line, cells, state.InterruptCount};
        for (int i = 0; i < state.ChannelCount; ++i) {
          tick.finetune[i] = static_cast<uint8_t>(state.Channels[i].FinetuneRow);
          tick.target[i] = state.Channels[i].TargetPeriod;
          tick.vibrato_depth[i] = state.Channels[i].VibratoDepth;
        }
        song.ticks.push_back(tick);
        return true;
      },
      kMaxPeriods);
  song.frequencies = player->State().Frequencies;
  return song;
}

// What a channel's cells have done so far, for the differences that outlast
// their row. Updated at every row tick.
struct ChannelHistory {
  // These three are channel settings: they outlast new notes and change only when their own
  // command comes again or, for the finetune, when a sample is named.
  bool finetune_set = false, vibrato_waveform = false, glissando = false;
  bool cut_at_once = false;         // EC0
  bool delay_without_note = false;  // EDy restarted the last note
  bool delay_sample = false;        // EDy took a sample before its note
  bool offset = false;              // a 9xx since the last note
  bool porta_sample = false;        // a sample named under 3xx or 5xx
  bool porta_plain_target = false;  // 3xx/5xx towards a note read without one
  // The channel's latest note stood under 3xx or 5xx, so a later 3xx without a note has the same
  // target in both players.
  bool last_note_porta = false;
  bool past_tables = false;   // a sample above 31 or a period above 856
  bool sample_alone = false;  // a sample named without a note
  bool first_tracker_slide = false;
  bool peer_first_tracker = false;
  bool volume_from_64 = false;  // 64 there and 63 here, and not the same since

  // Takes in one row's cell. The clearing for a new note comes first, so that the same cell can
  // set a flag again: a note with a sample and ED3 clears delay_sample and then sets it.
  void Read(const Cell& c, bool first_tracker) {
    peer_first_tracker = first_tracker;
    const bool porta = c.effect == 3 || c.effect == 5;
    // A note under 3xx or 5xx is only a target to slide to, so what was noted about the sounding
    // note must survive it.
    const bool note_starts = c.period != 0 && !porta;
    if (note_starts) {
      delay_without_note = delay_sample = porta_sample = porta_plain_target = past_tables = sample_alone = false;
      first_tracker_slide = false;
      last_note_porta = false;
    }
    if (c.period != 0 && porta) last_note_porta = true;
    // E5y is tested first, so a sample named in the same cell does not cancel it.
    if (c.Extended(0x5))
      finetune_set = true;
    else if (c.sample != 0)
      finetune_set = false;
    // Only the low two bits choose the waveform, so E40 and E44 both mean the sine and are no
    // difference.
    if (c.Extended(0x4)) vibrato_waveform = (c.y() & 3) != 0;
    if (c.Extended(0x3)) glissando = c.y() != 0;
    // A sample, a Cxx or a new note ends the state, but not when it stands in the same cell as the
    // EC0.
    if (c.Extended(0xC) && c.y() == 0)
      cut_at_once = true;
    else if (c.sample != 0 || c.effect == 0xC || note_starts)
      cut_at_once = false;
    // ED0 delays nothing, so it is left out here and in the next test.
    if (c.Extended(0xD) && c.y() != 0 && c.period == 0) delay_without_note = true;
    if (c.Extended(0xD) && c.y() != 0 && c.sample != 0) delay_sample = true;
    // The offset's effects last until a sample is named again.
    if (c.effect == 0x9)
      offset = true;
    else if (c.sample != 0)
      offset = false;
    if (c.sample != 0 && porta) porta_sample = true;
    // Set when the slide has no note of its own and the last one read was a plain note: a plain
    // 428 followed by a bare 3xx sets it, while a note under 3xx followed by 300 does not.
    if (porta && c.period == 0 && !last_note_porta) porta_plain_target = true;
    if (c.sample > 31 || c.period > kNoteIndexPeriodLast) past_tables = true;
    if (c.sample != 0 && c.period == 0) sample_alone = true;
    if (first_tracker && (c.effect == 1 || c.effect == 2)) first_tracker_slide = true;
  }
};

// What one channel holds on one tick, in both players.
struct Compared {
  // Holds references only, so it must not outlive the songs and the history behind it.
  // CompareSongs relies on this: a change to the history made after a Compared is built is seen by
  // the predicates.
  const OurSong& ours;
  size_t tick;
  int channel;
  const PeerChannel& peer;
  const ChannelHistory& history;

  const OurTick& Tick() const { return ours.ticks[tick]; }
  const TraceChannel& Ours() const { return Tick().line.channels[channel]; }
  const Cell& CellNow() const { return Tick().cells[channel]; }
  uint16_t FrequencyOf(long period) const {
    // The clamp lets callers pass a period moved by a slide or a vibrato swing, even a negative
    // one, without reading outside the table.
    return ours.frequencies[std::clamp<long>(period, 0, kFrequencyPeriodLast)];
  }
  bool PeerPitchIs(uint16_t frequency, int slack) const {
    // The qualifier is needed: inside the struct the plain name finds this member, not the
    // function of the same name in the namespace.
    return mireldan::PeerPitchIs(ours.frequencies, peer.period, frequency, slack);
  }
  bool FrequencyHeldFromLastTick() const {
    // The song's first tick has no tick before it, so nothing can be held there.
    return tick > 0 && ours.ticks[tick - 1].line.channels[channel].frequency == Ours().frequency;
  }
  bool SilentHere() const {
    // Any one of three makes a channel silent: no frequency, no volume, or a voice that had halted
    // by the next tick.
    return Ours().frequency == 0 || Ours().volume == 0 || (Tick().stopped_voices >> channel & 1) != 0;
  }
  bool SilentThere() const { return peer.volume == 0 || peer.period == 0; }
  // Looks at every channel's cell, for effects that act on the whole song from whichever channel
  // they stand in.
  bool RowHas(const std::function<bool(const Cell&)>& what) const {
    for (int c = 0; c < Tick().line.channel_count; ++c)
      if (what(Tick().cells[c])) return true;
    return false;
  }
};

// kPosition: after the row the players go to different rows, and the rest of
// the song is not compared. kTime: the row's ticks last differently.
enum class Field { kPitch, kVolume, kSample, kPosition, kTime };
// In the order of Field, because CompareSongs uses one number both as an index here and as a
// Field.
const char* const kFieldNames[] = {"pitch", "volume", "sample", "position", "time"};

// The first entry that explains a field is the one reported, so the order of the table matters:
// those heard alike stand first, and a tick they cover is not counted under a later entry.
struct Difference {
  const char* name;
  const char* reason;
  std::vector<Field> fields;
  bool heard_alike;  // a difference in the numbers only: counted as agreeing
  std::function<bool(const Compared&)> explains;
};

// Effect 0 with parameter 0 is an empty effect column, not an arpeggio.
bool Arpeggio(const Cell& c) { return c.effect == 0 && c.parameter != 0; }
bool PatternDelay(const Cell& c) { return c.Extended(0xE) && c.y() != 0; }

// Every way this player differs from libxmp by its own rules.
const Difference kDifferences[] = {
    {"volume range",
     "volumes run 0..63 here: a 64 counts as 63, and what slides down from it stays one below libxmp's 0..64",
     {Field::kVolume},
     true,
     [](const Compared& c) {
       // After a 64 against 63, a slide down by 4 gives 60 against 59, which still passes. A gap
       // of one with no 64 behind it is not accepted.
       return c.peer.volume == c.Ours().volume + 1 && (c.peer.volume == 64 || c.history.volume_from_64);
     }},
    {"frequency table",
     "libxmp's periods come from note numbers (a D-2 reads 381.30); rounded, one unit either way",
     {Field::kPitch},
     true,
     [](const Compared& c) { return c.PeerPitchIs(c.Ours().frequency, 1); }},
    {"silence",
     "a silent channel is silent in either way: after a note cut (period 0 here, volume 0 there), at the end of a "
     "sample that plays once, and whichever sample it names",
     {Field::kPitch, Field::kVolume, Field::kSample},
     true,
     [](const Compared& c) { return c.SilentHere() && c.SilentThere(); }},
    {"held frequency",
     "Frequency changes only at a note, a row-tick refresh (effect 7 or more) and the other ticks of effects 0..6: "
     "without them the pitch the last tick left goes on",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       const Cell& cell = c.CellNow();
       // ECy and EDy do nothing before tick y: with EC3 this holds on ticks 0, 1 and 2.
       const bool cut_or_delay = (cell.Extended(0xC) || cell.Extended(0xD)) && c.Tick().line.tick < cell.y();
       // A note read under 3xx, 5xx or EDy does not sound at once, so the old frequency may still
       // go on there.
       const bool note_started = cell.period != 0 && cell.effect != 3 && cell.effect != 5 && !cell.Extended(0xD);
       if (!c.FrequencyHeldFromLastTick() || note_started) return false;
       // No refresh on the row tick; no handler (000) or none yet (ECy, EDy) on the others.
       return (c.Tick().line.tick == 0 && (cell.effect <= 6 || cut_or_delay)) ||
              (cell.effect == 0 && cell.parameter == 0) || cut_or_delay;
     }},
    {"fine slide",
     "E1y and E2y change the period after the row-tick refresh: it is heard from the next refresh",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       const Cell& cell = c.CellNow();
       if (!cell.Extended(0x1) && !cell.Extended(0x2)) return false;
       // libxmp already sounds the slid period; here the one before it goes on.
       const int before = c.Ours().period + (cell.Extended(0x1) ? cell.y() : -cell.y());
       // Undoing the slide gives the period before it: E12 that left 426 came from 428. libxmp
       // must be at 426 while this player still sounds 428, or whatever the last tick sounded.
       return c.PeerPitchIs(c.FrequencyOf(c.Ours().period), 1) &&
              (c.Ours().frequency == c.FrequencyOf(before) || c.FrequencyHeldFromLastTick());
     }},
    {"vibrato phase",
     "the vibrato position moves on before it is used and its first half raises the pitch; in libxmp it moves on "
     "after and the first half lowers it. Both stay within the depth around the period",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       const Cell& cell = c.CellNow();
       if (c.Tick().line.tick == 0 || (cell.effect != 4 && cell.effect != 6)) return false;
       // The furthest the vibrato can move the period, plus one for rounding. Depth 4 gives 255 *
       // 4 / 128 + 1, about 8.97.
       const double reach = 255.0 * c.Tick().vibrato_depth[c.channel] / 128 + 1;
       const int period = c.Ours().period;
       const long lowest = std::max<long>(std::lround(period - reach), kFrequencyPeriodFirst);
       // Both players must lie within reach of the period, whatever their phase. A longer period
       // has a lower frequency, so the bounds cross: for period 428 and reach 8.97 the frequency
       // must lie between the entries for 437 and 419.
       return std::abs(c.peer.period - period) <= reach &&
              c.FrequencyOf(std::lround(period + reach)) <= c.Ours().frequency &&
              c.Ours().frequency <= c.FrequencyOf(lowest);
     }},
    {"arpeggio notes",
     "an arpeggio takes the note that the finetune-0 row gives for the period, plays it from the sample's row and "
     "stops at note 35; libxmp scales the period by semitones and, as the tracker did, runs past the table",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       const Cell& cell = c.CellNow();
       if (!Arpeggio(cell) || c.Tick().line.tick == 0) return false;
       const uint16_t period = c.Ours().period;
       const uint8_t note = NoteIndex(period);
       // Without one of these causes both players should find the same notes, and a difference
       // must fail. Note 30 with 037 is explained, as 30 + 7 passes 35; with 034 it is not, if the
       // finetune is 0 and the period is in the table.
       return c.Tick().finetune[c.channel] != 0 || PeriodTable[0][note] != period || note + cell.x() > 35 ||
              note + cell.y() > 35;
     }},
    {"odd table entries",
     "finetune -8 note 10 is 504 and finetune -3 note 17 is 338 in this player's period table",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       const uint16_t target = c.Tick().target[c.channel];
       const uint8_t row = c.Tick().finetune[c.channel];
       // Rows hold the finetune as four bits, so row 8 is -8 and row 13 is -3.
       return (row == 8 && target == 504) || (row == 13 && target == 338);
     }},
    {"tone portamento target",
     "the target of 3xx and 5xx is the last note read, also one without them; libxmp keeps the last 3xx/5xx note's",
     {Field::kPitch},
     false,
     [](const Compared& c) { return c.history.porta_plain_target; }},
    {"tone portamento sample",
     "a sample named beside 3xx or 5xx is taken over here at once, at the position the old one had reached; libxmp "
     "keeps the old sample",
     {Field::kSample},
     false,
     [](const Compared& c) { return c.history.porta_sample; }},
    {"sample without a note",
     "a sample named without a note takes over the voice at the old sample's position and sets it running, also "
     "when the old one had ended",
     {Field::kPitch, Field::kVolume},
     false,
     [](const Compared& c) { return c.history.sample_alone && c.SilentThere() && !c.SilentHere(); }},
    {"note cut",
     "ECy sets the period to 0 and keeps the volume: a later Cxx or volume slide sounds in libxmp, which cut the "
     "volume, and not here",
     {Field::kPitch},
     false,
     [](const Compared& c) { return c.Ours().period == 0 && c.Ours().frequency == 0; }},
    {"EC0",
     "EC0 never cuts here; libxmp cuts at once",
     {Field::kVolume},
     false,
     [](const Compared& c) { return c.history.cut_at_once && c.SilentThere(); }},
    {"note delay without a note",
     "EDy without a note restarts the last note here; libxmp starts nothing",
     {Field::kPitch, Field::kVolume, Field::kSample},
     false,
     [](const Compared& c) { return c.history.delay_without_note; }},
    {"note delay sample",
     "a sample named beside EDy is taken over at the row tick here; libxmp takes it when the note starts",
     {Field::kSample},
     false,
     [](const Compared& c) { return c.history.delay_sample; }},
    {"sample offset",
     "9xx has no memory here (900 is no offset) and is applied once; libxmp keeps the last offset and, like the "
     "tracker, adds it again, which can run past the sample's end",
     {Field::kVolume},
     false,
     [](const Compared& c) { return c.history.offset && c.SilentThere(); }},
    {"tremolo",
     "7xy is ignored here; libxmp moves the volume",
     {Field::kVolume},
     false,
     [](const Compared& c) { return c.CellNow().effect == 0x7; }},
    {"finetune set",
     "E5y is ignored here; libxmp plays the channel's notes at that finetune until a sample is named",
     {Field::kPitch},
     false,
     [](const Compared& c) { return c.history.finetune_set; }},
    {"vibrato waveform",
     "E4y is ignored here: vibrato is always the sine",
     {Field::kPitch},
     false,
     [](const Compared& c) {
       // The waveform chosen stays set, but it can only be heard while effect 4 or 6 runs.
       return c.history.vibrato_waveform && (c.CellNow().effect == 4 || c.CellNow().effect == 6);
     }},
    {"glissando",
     "E3y is ignored here: tone portamento always slides smoothly",
     {Field::kPitch},
     false,
     [](const Compared& c) { return c.history.glissando && (c.CellNow().effect == 3 || c.CellNow().effect == 5); }},
    {"pattern delay row",
     "EEy is ignored here; libxmp plays the row's effects over its repeated ticks",
     {Field::kPitch, Field::kVolume, Field::kSample},
     false,
     [](const Compared& c) { return c.RowHas(PatternDelay); }},
    {"past the tables",
     "a sample number above 31 names no sample here and a period above 856 counts as the row's lowest note",
     {Field::kPitch, Field::kVolume, Field::kSample},
     false,
     [](const Compared& c) { return c.history.past_tables; }},
    {"first tracker's effects",
     "libxmp reads this 15-sample file as the first tracker's, where effect 1 is an arpeggio and 2 a pitch bend",
     {Field::kPitch},
     false,
     [](const Compared& c) { return c.history.first_tracker_slide; }},
    {"first tracker's tempo",
     "libxmp takes that file's byte after the song length as its tempo, so its samples end at other ticks",
     {Field::kVolume},
     false,
     [](const Compared& c) { return c.history.peer_first_tracker && c.SilentThere(); }},
    {"pattern loop",
     "E6y is ignored here",
     {Field::kPosition},
     false,
     [](const Compared& c) { return c.RowHas([](const Cell& cell) { return cell.Extended(0x6) && cell.y() != 0; }); }},
    {"pattern delay",
     "EEy is ignored here",
     {Field::kPosition},
     false,
     [](const Compared& c) { return c.RowHas(PatternDelay); }},
    {"break past row 63",
     "D64..D99 (and D5E, D5F) continue at row 63 here, at row 0 in libxmp",
     {Field::kPosition},
     false,
     [](const Compared& c) {
       // The break row is read as two decimal digits, which is how hex digits get past 63: D5E is
       // 5 * 10 + 14 = 64. D63 itself is not a difference.
       return c.RowHas([](const Cell& cell) { return cell.effect == 0xD && cell.x() * 10 + cell.y() > 63; });
     }},
    {"speed 0",
     "F00 is ignored here; libxmp ends the song",
     {Field::kPosition},
     false,
     [](const Compared& c) {
       return c.RowHas([](const Cell& cell) { return cell.effect == 0xF && cell.parameter == 0; });
     }},
    {"jump after break",
     "Bxx leaves the break row of an earlier channel's Dxx here; libxmp, as the tracker, starts at row 0",
     {Field::kPosition},
     false,
     [](const Compared& c) {
       // Channels are read from left to right, so only a Dxx in a lower channel than the Bxx
       // counts.
       bool broke = false;
       for (int i = 0; i < c.Tick().line.channel_count; ++i) {
         if (c.Tick().cells[i].effect == 0xB && broke) return true;
         if (c.Tick().cells[i].effect == 0xD) broke = true;
       }
       return false;
     }},
    {"whole ticks a second",
     "the tick rate is floor(2 x tempo / 5) a second here, tempo x 2 / 5 in libxmp",
     {Field::kTime},
     false,
     [](const Compared& c) {
       return c.RowHas([](const Cell& cell) {
         // From 0x20 on the parameter is a tempo, below that a speed. Tempo 125 gives exactly 50
         // ticks a second in both; 126 gives 50 here and 50.4 in libxmp.
         return cell.effect == 0xF && cell.parameter >= 0x20 && 2 * cell.parameter % 5 != 0;
       });
     }},
};

// A view of one tick's row alone, for the differences in where the song goes
// and in its timing.
const PeerChannel kNoPeer{};
// Named objects rather than temporaries, because Compared keeps references to them.
const ChannelHistory kNoHistory{};
// Only for predicates that read the row's cells: the peer and the history are empty, and channel 0
// is a mere placeholder.
Compared RowAt(const OurSong& ours, size_t tick) { return {ours, tick, 0, kNoPeer, kNoHistory}; }

// The field is checked first, so a predicate that needs a real peer channel is not run on a view
// from RowAt, which is used for kPosition and kTime only.
bool Explains(const Difference& d, Field field, const Compared& c) {
  return std::find(d.fields.begin(), d.fields.end(), field) != d.fields.end() && d.explains(c);
}

// The song's length is compared only where both time its rows alike.
bool TimedAlike(const OurSong& ours) {
  // A single tempo that the players time differently is enough to rule out comparing the lengths.
  for (size_t t = 0; t < ours.ticks.size(); ++t)
    for (const Difference& d : kDifferences)
      if (Explains(d, Field::kTime, RowAt(ours, t))) return false;
  return true;
}

struct Report : ReportCounts {
  size_t ours = 0, peer = 0;  // ticks played
};

// Why the players went to different rows at this tick, if the table knows.
const Difference* FlowCause(const OurSong& ours, size_t tick) {
  // The row just played, or the one that should have followed it.
  for (size_t t : {tick - 1, tick}) {
    // At tick 0, tick - 1 wraps round to the largest size_t and is skipped here, as is a tick past
    // the end of our song.
    if (t >= ours.ticks.size()) continue;
    for (const Difference& d : kDifferences)
      if (Explains(d, Field::kPosition, RowAt(ours, t))) return &d;
  }
  // No cause known: CompareSongs then reports the parting as a failure.
  return nullptr;
}

// Walks both songs in step. It stops at the first tick where their positions part, since from
// there on equal indexes no longer mean the same moment of the song.
Report CompareSongs(const OurSong& ours, const PeerSong& peer) {
  Report report;
  report.ours = ours.ticks.size();
  report.peer = peer.ticks.size();
  std::array<ChannelHistory, kMaxChannels> history{};
  // The longer song sets the count, so that one ending early shows up as a parting instead of
  // going unnoticed.
  const size_t n = std::max(ours.ticks.size(), peer.ticks.size());
  for (size_t t = 0; t < n; ++t) {
    const bool both = t < ours.ticks.size() && t < peer.ticks.size();
    const TraceLine* line = t < ours.ticks.size() ? &ours.ticks[t].line : nullptr;
    const PeerTick* there = t < peer.ticks.size() ? &peer.ticks[t] : nullptr;
    // `both` has to be tested first: when it is false, one of the two pointers is null.
    if (!both || line->order != there->order || line->row != there->row || line->tick != there->frame) {
      if (const Difference* cause = FlowCause(ours, t)) {
        report.flow = cause->name;
        break;
      }
      std::ostringstream what;
      what << "tick " << t << ": position/row/tick here ";
      if (line)
        what << Position(line->order, line->row, line->tick);
      else
        what << "(song over)";
      what << ", libxmp ";
      if (there)
        what << Position(there->order, there->row, there->frame);
      else
        what << "(song over)";
      report.unexplained.push_back(what.str());
      break;
    }
    ++report.compared;
    // The row's own commands enter the history before its first tick is compared, because their
    // differences can show on that very tick.
    if (line->tick == 0)
      for (int c = 0; c < line->channel_count; ++c) {
        const Cell& cell = ours.ticks[t].cells[c];
        history[c].Read(cell, peer.first_tracker);
      }
    bool agrees = true, explained = true;  // agrees: the same, or heard alike
    for (int c = 0; c < line->channel_count; ++c) {
      const Compared compared{ours, t, c, there->channels[c], history[c]};
      const TraceChannel& here = line->channels[c];
      const PeerChannel& peer_channel = there->channels[c];
      // Done after `compared` is built but seen through its reference, so the volume check below
      // already uses the new value. 64 against 63 sets the flag, 60 against 59 leaves it, and
      // equal volumes clear it.
      if (peer_channel.volume == 64 && here.volume == 63) history[c].volume_from_64 = true;
      if (peer_channel.volume == here.volume) history[c].volume_from_64 = false;
      // In the order of the first three Fields. libxmp's period has a fraction, so 381.30 is
      // looked up as 381.
      const bool equal[] = {compared.FrequencyOf(std::lround(peer_channel.period)) == here.frequency,
                            peer_channel.volume == here.volume, peer_channel.sample == here.sample};
      // Position and time belong to the whole row and are not checked per channel.
      for (int f = 0; f < 3; ++f) {
        if (equal[f]) continue;
        const Difference* why = nullptr;
        for (const Difference& d : kDifferences)
          if (Explains(d, static_cast<Field>(f), compared)) {
            why = &d;
            break;
          }
        if (why) {
          // A difference heard alike leaves the tick agreeing and is not counted by name.
          if (!why->heard_alike) {
            agrees = false;
            ++report.by_difference[why->name];
          }
          continue;
        }
        agrees = false;
        explained = false;
        // Caps the messages, not the verdict: the tick has already been marked as unexplained.
        if (report.unexplained.size() < 8) {
          std::ostringstream what;
          what << "tick " << t << " (" << Position(line->order, line->row, line->tick) << ") channel " << c << " "
               << kFieldNames[f] << ": here s" << here.sample << " p" << here.period << " f" << here.frequency << " v"
               << here.volume << ", libxmp s" << peer_channel.sample << " p" << peer_channel.period << " v"
               << peer_channel.volume;
          report.unexplained.push_back(what.str());
        }
      }
    }
    // Counted once a tick, however many channels or fields differ; one unexplained field makes the
    // whole tick unexplained.
    report.Count(agrees, explained);
  }
  return report;
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, AgreesWithLibxmpTickByTick) {
  std::string skip;
  const std::optional<PeerCase> loaded_case = LoadPeerCase(GetParam(), ReplayMode::kSeed, &skip);
  // No peer to compare with is a skip with its reason, not a failure.
  if (!loaded_case) GTEST_SKIP() << skip;
  const PeerSong* peer = &loaded_case->peer;
  bool loaded = false;
  const OurSong ours = PlayOurs(loaded_case->module, &loaded);
  if (!loaded) GTEST_SKIP() << "the player refuses it";

  // The length below reads the first tick, so an empty song must stop the test here.
  ASSERT_FALSE(ours.ticks.empty());
  ASSERT_NE(ours.end_period, 0u) << "the song did not come back to a row it had played";
  const Report report = CompareSongs(ours, *peer);

  // Where the players went to different rows, the songs differ in length.
  const bool timed_alike = report.flow.empty() && TimedAlike(ours) && !peer->first_tracker;
  // Counted from the first tick's own interrupt count, so that periods which passed before the
  // song began are left out.
  const double our_seconds = (ours.end_period - ours.ticks.front().period) * kPeriodSeconds;
  std::ostringstream summary;
  summary << GetParam() << ": " << report.compared << " ticks compared (" << report.ours << " here, " << report.peer
          << " in libxmp), " << 100.0 * report.agreeing / report.compared << " % agree, "
          << 100.0 * (report.agreeing + report.explained) / report.compared << " % after explained differences";
  summary << report.DifferenceCounts();
  if (!report.flow.empty()) summary << "; compared until the " << report.flow;
  summary << "; length " << our_seconds << " s here, " << peer->seconds << " s in libxmp"
          << (timed_alike ? "" : " (timed differently, not compared)");
  std::printf("%s\n", summary.str().c_str());
  RecordProperty("summary", summary.str());

  // Each unexplained difference fails the test by itself, however high the share of agreeing ticks
  // is.
  for (const std::string& what : report.unexplained) ADD_FAILURE() << what;
  EXPECT_GE(report.agreeing + report.explained, 0.99 * report.compared);
  if (timed_alike) {
    // Allows half a percent: 0.6 s for a song of 120 s.
    EXPECT_NEAR(our_seconds, peer->seconds, 0.005 * peer->seconds);
  }
}

// One test for each module name in the corpus, so that a failure or a skip names its module.
INSTANTIATE_TEST_SUITE_P(Mods, Conformance, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

}  // namespace
}  // namespace mireldan
