/*
 * Checks pattern text at two levels: single cells decoded from raw module bytes, then whole rows
 * laid out from a loaded machine's player state.
 */
#include "engine/pattern_view.h"

#include <gtest/gtest.h>

#include "engine/machine.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

TEST(PatternViewTest, CellsReadAsATrackerWritesThem) {
  struct Case {
    NoteSpec note;
    const char* text;
  };
  // Sample numbers print in decimal, and effect 0 is blank only when its parameter is 0 too.
  // Periods need not be exact: 427 reads C-2, as 428 does below.
  for (const Case& c : {Case{{1, 214, 0xC, 0x20}, "C-3 01 C20"}, Case{{}, "--- .. ..."},
                        Case{{12, 856, 0x0, 0x00}, "C-1 12 ..."}, Case{{0, 113, 0xE, 0xD3}, "B-3 .. ED3"},
                        Case{{31, 0, 0x0, 0x37}, "--- 31 037"}, Case{{0, 427, 0xF, 0x7D}, "C-2 .. F7D"}}) {
    ModuleBuilder module;
    module.Note(0, 0, 0, c.note);
    const std::vector<uint8_t> bytes = module.Bytes();
    // The first cell follows 20 + 31 * 30 + 2 + 128 + 4 = 1084 header bytes.
    EXPECT_EQ(PatternCell(bytes.data() + 1084), c.text);
  }
}

TEST(PatternViewTest, RowsAroundThePlayingOneAsWideAsTheTerminal) {
  ModuleBuilder module("8CHN", 8);
  module.Sample(1, {.words = 100});
  module.Note(0, 1, 0, {1, 214, 0xC, 0x20});
  module.Note(0, 1, 7, {1, 428, 0x0, 0x00});
  auto machine = ModuleMachine();
  ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
  const PlayerState& state = machine->State();

  // Five rows about row 1: two blank above row 0, the playing row marked.
  const std::vector<std::string> lines = PatternLines(state, 0, 1, 5, 2 + 3 * 11, true);
  // Each channel takes a space and ten characters after the two-digit row number.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "00 --- .. ... --- .. ... --- .. ...");
  EXPECT_EQ(lines[2], "\x1b[7m01 C-3 01 C20 --- .. ... --- .. ...\x1b[0m");
  EXPECT_EQ(lines[4], "03 --- .. ... --- .. ... --- .. ...");

  // All eight channels once the width holds them.
  const std::vector<std::string> wide = PatternLines(state, 0, 63, 3, 2 + 8 * 11, false);
  // The exact size also rules out escape codes when the last argument is false.
  EXPECT_EQ(wide[1].size(), 2u + 8 * 11);
  EXPECT_EQ(wide[2], "");
  EXPECT_EQ(PatternLines(state, 0, 1, 1, 2 + 8 * 11, false)[0].substr(2 + 7 * 11), " C-2 01 ...");
}

}  // namespace
}  // namespace mireldan
