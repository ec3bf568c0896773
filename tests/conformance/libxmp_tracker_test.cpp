// The tracker replay against libxmp in its classic tracker mode, tick by tick
// over the modules in shared/mods: per channel the pitch heard (one unit of
// the frequency table either way) and the volume heard, silence agreeing with
// silence. Where the two differ for a known reason, the difference is listed
// once, with its reason, in kDifferences; the rest must agree on 99.5 % of
// the ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "player/rows.h"
#include "player/trace.h"
#include "tests/conformance/libxmp_peer.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

struct Heard {
  uint16_t frequency = 0, volume = 0, sample = 0;
  bool silent = true;
  bool arpeggio_past_table = false;  // in a ProTracker file
};

// Whether an arpeggio of the channel steps past B-3 of its finetune row.
bool ArpeggioPastTable(const PlayerState& state, const ChannelRecord& c) {
  if (!state.ProTrackerFile || c.EffectNumber != 0 || c.EffectParameter == 0) return false;
  const auto& row = TrackerPeriodTable[c.FinetuneRow & 15];
  int note = 0;
  while (note < 35 && row[note] > c.Period) ++note;
  return note + std::max(c.EffectParameter >> 4, c.EffectParameter & 0x0F) > 35;
}
// A channel's cell of the row a tick belongs to.
struct Cell {
  uint8_t sample = 0, effect = 0, parameter = 0;
  bool note = false;
  bool Extended(uint8_t sub) const { return effect == 0xE && parameter >> 4 == sub; }
};
struct OurTick {
  uint16_t order, row, tick;
  std::array<Heard, kMaxChannels> channels;
  std::array<Cell, kMaxChannels> cells;
  std::array<uint8_t, kMaxChannels> vibrato_wave{};
  bool held = false;  // a repeat of an EEx row
};
struct OurSong {
  std::vector<OurTick> ticks;
  uint16_t channel_count = 0;
  FrequencyTable frequencies{};
};

std::optional<OurSong> PlayOurs(const std::vector<uint8_t>& module) {
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  if (machine->LoadModule(module) != kLoaded) return std::nullopt;
  OurSong song;
  song.channel_count = machine->State().ChannelCount;
  SongPass pass;
  std::array<Cell, kMaxChannels> cells{};
  machine->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (!song.ticks.empty()) {
          // A voice that had stopped by now was silent since the last tick.
          for (int i = 0; i < state.ChannelCount; ++i)
            if (gf1::Halted(machine->Card().VoiceAt(static_cast<uint8_t>(i)).Control()))
              song.ticks.back().channels[i].silent = true;
        }
        if (!pass.Continues(line)) return false;
        if (line.tick == 0 && state.HeldTicks == 0) {
          const uint8_t* row = state.PatternBlock + state.RowPointer - 4u * state.ChannelCount;
          if (state.RowIndex != state.CurrentRow + 1)  // a loop moved on already
            row = state.PatternBlock + (state.RowPointer / (256u * state.ChannelCount)) * 256u * state.ChannelCount +
                  state.CurrentRow * 4u * state.ChannelCount;
          for (int i = 0; i < state.ChannelCount; ++i) {
            const uint8_t* b = row + 4 * i;
            cells[i] = {static_cast<uint8_t>((b[0] & 0xF0) | b[2] >> 4), static_cast<uint8_t>(b[2] & 0x0F), b[3],
                        ((b[0] & 0x0F) << 8 | b[1]) != 0};
          }
        }
        OurTick tick{line.order, line.row, line.tick, {}, cells};
        tick.held = state.HeldTicks != 0;
        for (int i = 0; i < state.ChannelCount; ++i) {
          tick.vibrato_wave[i] = state.Tracker[i].VibratoWave;
        }
        for (int i = 0; i < state.ChannelCount; ++i) {
          const ChannelRecord& c = state.Channels[i];
          const int volume = std::clamp<int>(c.Volume + state.Tracker[i].TremoloDelta, 0, 64);
          tick.channels[i] = {c.Frequency, static_cast<uint16_t>(volume), c.SampleNumber,
                              c.Frequency == 0 || volume == 0, ArpeggioPastTable(state, c)};
        }
        song.ticks.push_back(tick);
        return true;
      },
      kMaxPeriods);
  song.frequencies = machine->State().Frequencies;
  return song;
}

// What a channel's cells have done since its last note, for differences
// that outlast their row.
struct ChannelHistory {
  bool offset = false;           // a 9xx
  bool retrigger_alone = false;  // E9x on a row without a note
  bool fine_slide = false;       // E1x or E2x
  void Read(const Cell& c) {
    // Cleared before the E checks below, so a note with E1x in the same cell still sets
    // fine_slide, while a note with E9x leaves retrigger_alone false. A note alone does not clear
    // offset.
    if (c.note) retrigger_alone = fine_slide = false;
    // The offset's effects there last until a sample is named again.
    if (c.effect == 0x9)
      offset = true;
    else if (c.sample != 0)
      offset = false;
    if (c.Extended(0x9) && !c.note) retrigger_alone = true;
    if (c.Extended(0x1) || c.Extended(0x2)) fine_slide = true;
  }
};

// One channel on one tick, in both players.
struct Compared {
  // These are references, so a Compared must not outlive the loop step in CompareSongs that builds
  // it.
  const OurSong& ours;
  const PeerSong& peers;
  size_t tick;
  int channel;
  const PeerChannel& peer;
  const ChannelHistory& history;
  const OurTick& Tick() const { return ours.ticks[tick]; }
  const Heard& Here() const { return Tick().channels[channel]; }
  const Cell& CellNow() const { return Tick().cells[channel]; }
  uint8_t Effect() const { return CellNow().effect; }
  bool PeerSilent() const { return peer.volume == 0 || peer.period == 0; }
  bool RowHas(bool (*what)(const Cell&)) const {
    for (int c = 0; c < ours.channel_count; ++c)
      if (what(Tick().cells[c])) return true;
    return false;
  }
};

struct Difference {
  const char* name;
  const char* reason;
  std::function<bool(const Compared&)> explains;
};

const Difference kDifferences[] = {
    {"first tracker's effects",
     "libxmp reads 15-sample files as the first tracker's, where effect 1 is an arpeggio and 2 a pitch bend",
     [](const Compared& c) { return c.peers.first_tracker && (c.Effect() == 1 || c.Effect() == 2); }},
    {"random waveform",
     "E43 and E47: libxmp draws the vibrato from random values; the trackers' code, followed here, plays the square",
     [](const Compared& c) {
       // The low two bits choose the shape, so 3 and 7 both match. Effects 4 and 6 are the two
       // that run the vibrato; under other effects the waveform excuses nothing.
       return (c.Tick().vibrato_wave[c.channel] & 3) == 3 && (c.Effect() == 4 || c.Effect() == 6);
     }},
    {"ramp waveform",
     "E41 and E45: libxmp's ramp reaches a little further than the trackers' (32 units at depth F where their code "
     "gives 255 x 15 / 128 = 29) and so differs by more than a unit near its ends",
     [](const Compared& c) {
       return (c.Tick().vibrato_wave[c.channel] & 3) == 1 && (c.Effect() == 4 || c.Effect() == 6);
     }},
    {"waveform kept at a note",
     "E44..E47: the trackers' code keeps the vibrato's position at a new note, as here; libxmp starts it over",
     [](const Compared& c) {
       // Bit 2 is set in 4 to 7, but 5 and 7 are taken by the ramp and random entries above, so
       // only 4 and 6 are counted under this name.
       return (c.Tick().vibrato_wave[c.channel] & 4) != 0 && (c.Effect() == 4 || c.Effect() == 6);
     }},
    {"fine slide in a held row",
     "E1x and E2x in an EEx row slide again at each repeat, as the trackers' code does; libxmp slides once",
     [](const Compared& c) {
       // The EEx may stand in any channel, since it holds the whole row, while the E1x or E2x must
       // be this channel's own since its last note.
       return c.history.fine_slide && c.RowHas([](const Cell& cell) { return cell.Extended(0xE); });
     }},
    {"sample offset again",
     "libxmp adds a 9xx offset again while the note plays, as one tracker did, and runs past the sample's end into "
     "silence; here it is applied once",
     [](const Compared& c) { return c.history.offset && c.PeerSilent(); }},
    {"retrigger without a note",
     "E9x on a row without a note restarts the last sample here, as the trackers' code does; libxmp leaves an "
     "ended sample silent",
     [](const Compared& c) { return c.history.retrigger_alone && c.PeerSilent(); }},
    {"arpeggio past the table",
     "in a ProTracker file an arpeggio step past B-3 reads on in ProTracker's table: the row's closing 0 "
     "(silence), then its lowest octave, as openmpt123 plays it; libxmp holds the last note",
     [](const Compared& c) { return c.Here().arpeggio_past_table; }},
};

// Why the songs end at different ticks, if the table knows.
struct FlowDifference {
  const char* name;
  const char* reason;
  bool (*explains)(const OurSong& ours);
};

const FlowDifference kFlowDifferences[] = {
    {"song end inside a loop",
     "libxmp ends the song at a row it has played also while a pattern loop still counts; here (and in openmpt123) "
     "the loop's repeats do not end it",
     [](const OurSong& ours) {
       // E60 only marks the loop's start; a nonzero count is what makes rows repeat. The whole
       // recorded song is searched, not just the rows near the stop.
       for (const OurTick& t : ours.ticks)
         for (const Cell& cell : t.cells)
           if (cell.Extended(0x6) && (cell.parameter & 0x0F) != 0) return true;
       return false;
     }},
};

struct Report : ReportCounts {
  const FlowDifference* flow_cause = nullptr;
};

// Walks both songs side by side by tick index. A tick agrees when all its channels do and is
// explained when each differing channel has a listed difference; otherwise it counts as neither,
// which lowers the share the test asks for.
Report CompareSongs(const OurSong& ours, const PeerSong& peer) {
  Report report;
  std::array<ChannelHistory, kMaxChannels> history{};
  const size_t n = std::min(ours.ticks.size(), peer.ticks.size());
  for (size_t t = 0; t < n; ++t) {
    const OurTick& here = ours.ticks[t];
    const PeerTick& there = peer.ticks[t];
    // Once the positions part, equal indices no longer mean the same place in the song, so nothing
    // from this tick on is compared or counted.
    if (here.order != there.order || here.row != there.row || here.tick != there.frame) {
      std::ostringstream what;
      what << "tick " << t << ": position/row/tick here " << Position(here.order, here.row, here.tick) << ", libxmp "
           << Position(there.order, there.row, there.frame);
      report.flow = what.str();
      break;
    }
    ++report.compared;
    // Read before the channels are compared, so a row's own effects count from its first tick.
    // Reading the same cells twice leaves the same flags, so a held row may start over.
    if (here.tick == 0)
      for (int c = 0; c < ours.channel_count; ++c) history[c].Read(here.cells[c]);
    bool agrees = true, explained = true;
    for (int c = 0; c < ours.channel_count; ++c) {
      const Heard& h = here.channels[c];
      const PeerChannel& p = there.channels[c];
      const bool peer_silent = p.volume == 0 || p.period == 0;
      // Silence agrees with silence; a sample that has ended may still show
      // its channel's numbers there, and then they agree too.
      if (h.silent && peer_silent) continue;
      // The pitch may be one period off either way, but the volume must be equal. Frequency 0 is
      // ruled out first, so it cannot match through a zero in the table.
      if (!peer_silent && h.volume == p.volume && h.frequency != 0 &&
          PeerPitchIs(ours.frequencies, p.period, h.frequency, 1))
        continue;
      agrees = false;
      const Compared compared{ours, peer, t, c, p, history[c]};
      const Difference* why = nullptr;
      for (const Difference& d : kDifferences)
        if (d.explains(compared)) {
          why = &d;
          break;
        }
      if (why) {
        // Counted per channel, so one tick can add several here, even when another channel leaves
        // that tick unexplained.
        ++report.by_difference[why->name];
        continue;
      }
      explained = false;
      if (report.unexplained.size() < 12) {
        std::ostringstream what;
        what << "tick " << t << " (" << Position(here.order, here.row, here.tick) << ") channel " << c << " effect "
             << std::hex << int(here.cells[c].effect) << int(here.cells[c].parameter >> 4)
             << int(here.cells[c].parameter & 15) << std::dec << ": here f" << h.frequency << " v" << h.volume
             << (h.silent ? " silent" : "") << ", libxmp p" << p.period << " v" << p.volume;
        report.unexplained.push_back(what.str());
      }
    }
    report.Count(agrees, explained);
  }
  // A position mismatch found above says more and is kept; the lengths matter only when all the
  // common ticks lined up.
  if (report.flow.empty() && ours.ticks.size() != peer.ticks.size()) {
    std::ostringstream what;
    what << "song lengths: " << ours.ticks.size() << " ticks here, " << peer.ticks.size() << " in libxmp";
    report.flow = what.str();
  }
  if (!report.flow.empty())
    for (const FlowDifference& d : kFlowDifferences)
      if (d.explains(ours)) report.flow_cause = &d;
  return report;
}

class TrackerConformance : public testing::TestWithParam<std::string> {};

TEST_P(TrackerConformance, AgreesWithLibxmpTickByTick) {
  std::string skip;
  const std::optional<PeerCase> loaded = LoadPeerCase(GetParam(), ReplayMode::kTracker, &skip);
  if (!loaded) GTEST_SKIP() << skip;
  const PeerSong* peer = &loaded->peer;
  const std::optional<OurSong> ours = PlayOurs(loaded->module);
  if (!ours) GTEST_SKIP() << "the player refuses it";
  ASSERT_FALSE(ours->ticks.empty());
  const Report report = CompareSongs(*ours, *peer);
  // Where the songs go different ways for a listed reason, the ticks both
  // played are compared; otherwise the rest counts as disagreeing.
  const size_t total = report.flow_cause ? report.compared : std::max(ours->ticks.size(), peer->ticks.size());
  std::ostringstream summary;
  summary << GetParam() << ": " << report.compared << " of " << total << " ticks compared, "
          << 100.0 * report.agreeing / total << " % agree, " << 100.0 * (report.agreeing + report.explained) / total
          << " % after listed differences";
  summary << report.DifferenceCounts();
  if (!report.flow.empty()) summary << "; stopped: " << report.flow;
  if (report.flow_cause) summary << " (" << report.flow_cause->name << ")";
  std::printf("%s\n", summary.str().c_str());
  RecordProperty("summary", summary.str());
  // Unexplained ticks are shown; up to half a percent of them are allowed.
  for (const std::string& what : report.unexplained) std::printf("  %s\n", what.c_str());
  EXPECT_GE(report.agreeing + report.explained, 0.995 * total);
}

INSTANTIATE_TEST_SUITE_P(Mods, TrackerConformance, testing::ValuesIn(CorpusModuleNames()), CorpusTestName);

}  // namespace
}  // namespace mireldan
