// The layouts of more or fewer channels, made here and played by the tracker
// replay and by libxmp: the same channel count, the same positions, patterns
// and rows, and on every row the same note in every channel.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "engine/machine.h"
#include "player/rows.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct Row {
  int order, pattern, row;
  std::vector<int> periods;
  // libxmp works its periods out from the note: within one of the table's.
  bool operator==(const Row& other) const {
    if (order != other.order || pattern != other.pattern || row != other.row) return false;
    if (periods.size() != other.periods.size()) return false;
    for (size_t c = 0; c < periods.size(); ++c)
      if (std::abs(periods[c] - other.periods[c]) > 1) return false;
    return true;
  }
};
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.order << "/" << row.pattern << "/" << row.row << ":";
  for (int period : row.periods) *out << " " << period;
}

// Three patterns with a note in every channel on the first rows, each a
// period of its own, and a break on row 6; the song plays them 2, 0, 1, 2.
ModuleBuilder Song(const char* signature, int channels) {
  ModuleBuilder module(signature, channels);
  module.Sample(1, {.words = 2000, .volume = 40, .loop_start = 0, .loop_length = 2000});
  module.Song(4, 0, {2, 0, 1, 2});
  for (int pattern = 0; pattern < 3; ++pattern) {
    for (int row = 0; row < 6; ++row)
      for (int c = 0; c < channels; ++c)
        module.Note(pattern, row, c, {1, PeriodTable[0][(pattern * 7 + c * 3 + row * 5) % 36], 0, 0});
    module.Note(pattern, 6, channels - 1, {0, 0, 0xD, 0});
  }
  return module;
}

std::vector<Row> Ours(const std::vector<uint8_t>& bytes, int* channels) {
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  EXPECT_EQ(machine->LoadModule(bytes), kLoaded);
  *channels = machine->State().ChannelCount;
  std::vector<Row> rows;
  SongPass pass;
  machine->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (!pass.Continues(line)) return false;
        if (line.tick != 0) return true;
        Row row{line.order, line.pattern, line.row, {}};
        for (int c = 0; c < line.channel_count; ++c) row.periods.push_back(line.channels[c].period);
        rows.push_back(row);
        return true;
      },
      1193182ull / 1193 * 60);
  return rows;
}

std::vector<Row> Libxmp(std::vector<uint8_t> bytes, int* channels) {
  std::vector<Row> rows;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0) {
    xmp_free_context(context);
    return rows;
  }
  xmp_module_info module;
  xmp_get_module_info(context, &module);
  *channels = module.mod->chn;
  xmp_start_player(context, 44100, 0);
  xmp_set_player(context, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  for (int n = 0; n < 100000 && xmp_play_frame(context) == 0; ++n) {
    xmp_frame_info info;
    xmp_get_frame_info(context, &info);
    if (info.loop_count > 0) break;
    if (info.frame != 0) continue;
    Row row{info.pos, info.pattern, info.row, {}};
    for (int c = 0; c < *channels; ++c)
      row.periods.push_back(static_cast<int>(std::lround(info.channel_info[c].period / 4096.0)));
    rows.push_back(row);
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return rows;
}

// libxmp reads each of these; it reads Digital Tracker's patterns right
// behind the signature, and has no reader for TDZ1..TDZ3.
TEST(Layouts, PlayAsLibxmpPlaysThem) {
  const struct {
    const char* signature;
    int channels;
  } cases[] = {
      {"2CHN", 2}, {"3CHN", 3}, {"4CHN", 4}, {"5CHN", 5}, {"7CHN", 7},  {"CD61", 6},  {"CD81", 8},  {"FA04", 4},
      {"FA06", 6}, {"FA08", 8}, {"FLT8", 8}, {"9CHN", 9}, {"10CH", 10}, {"16CH", 16}, {"21CH", 21}, {"32CH", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    ModuleBuilder module = Song(c.signature, c.channels);
    if (std::string(c.signature) == "FLT8") module.PatternPairs();
    const std::vector<uint8_t> bytes = module.Bytes();
    int ours_channels = 0, peer_channels = 0;
    const std::vector<Row> ours = Ours(bytes, &ours_channels);
    const std::vector<Row> peer = Libxmp(bytes, &peer_channels);
    EXPECT_EQ(ours_channels, c.channels);
    EXPECT_EQ(peer_channels, c.channels);
    ASSERT_EQ(ours.size(), 4u * 7);
    ASSERT_EQ(peer.size(), ours.size());
    for (size_t r = 0; r < ours.size(); ++r) EXPECT_EQ(ours[r], peer[r]) << "row tick " << r;
  }
}

}  // namespace
}  // namespace mireldan
