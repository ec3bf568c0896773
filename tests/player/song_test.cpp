// A small song played through the whole player in virtual time: the rows it
// reads and the notes it starts on the card, against the song as written.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "tests/player/fakes.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"

namespace mireldan {
namespace {

using Row = std::pair<int, int>;          // song position, row
using Start = std::tuple<int, int, int>;  // song position, row, voice

TEST(SongTest, RowsComeInSongOrderAndNotesStartWhereWritten) {
  ModuleBuilder module;
  // Positions 0, 1, 2, then back to 1 and on.
  module.Song(3, 1, {2, 0, 1}).Sample(1, {.words = 500, .loop_start = 0, .loop_length = 500});
  module.Note(2, 0, 0, {1, 428, 0, 0});  // position 0
  module.Note(2, 5, 1, {1, 214, 0, 0});
  module.Note(2, 10, 2, {1, 320, 0x3, 0x04});  // a tone portamento: no new note
  module.Note(0, 63, 3, {1, 856, 0, 0});       // position 1, its last row
  module.Note(1, 0, 0, {1, 0, 0, 0});          // position 2: a sample alone, no note
  module.Note(1, 30, 2, {1, 113, 0, 0});

  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->player.ResetCard();
  rig->Load(module.Bytes());
  rig->player.StartMusic();
  const PlayerState& state = rig->state;

  std::vector<Row> rows;
  std::vector<Start> starts;
  Row last{-1, -1};
  const auto& log = rig->ports.Log();
  // Five patterns of 64 rows of 6 ticks of 20 periods, and the phases of the last.
  for (int period = 0; period < 5 * 64 * 6 * 20 + 10; ++period) {
    const size_t before = log.size();
    rig->RunPeriods(1);
    if (state.SubTickPhase == 0 && state.TickCountdown == state.Speed) {
      last = {state.OrderNumber - 1, state.CurrentRow};
      rows.push_back(last);
    }
    // The second pass of phase 5 sets a started voice running: select, then 0x00 = 8.
    for (size_t n = before; n + 2 < log.size(); ++n)
      if (log[n].port == 0x322 && log[n + 1] == Out8(0x323, 0x00) && log[n + 2] == Out8(0x325, 8))
        starts.emplace_back(last.first, last.second, log[n].value);
  }

  std::vector<Row> expected_rows;
  for (int position : {0, 1, 2, 1, 2})
    for (int row = 0; row < 64; ++row) expected_rows.emplace_back(position, row);
  EXPECT_EQ(rows, expected_rows);
  const std::vector<Start> expected_starts = {{0, 0, 0}, {0, 5, 1}, {1, 63, 3}, {2, 30, 2}, {1, 63, 3}, {2, 30, 2}};
  EXPECT_EQ(starts, expected_starts);
}

}  // namespace
}  // namespace mireldan
