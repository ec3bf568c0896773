#pragma once
// The pattern around the playing row, as a tracker shows it: the row number,
// then per channel the note, sample, effect and parameter ("C-3 01 C20").
#include <string>
#include <vector>

#include "player/player_state.h"

namespace mireldan {

// One cell as text, 10 characters: "--- .. ..." where nothing is named.
std::string PatternCell(const uint8_t* cell);

// `rows` lines centred on `playing_row` of the pattern at song position
// `order`, as many channels from `first_channel` on as `width` columns hold;
// the playing row highlighted (reverse video) where `highlight`. Rows
// outside the pattern are blank.
std::vector<std::string> PatternLines(const PlayerState& state, uint16_t order, uint16_t playing_row, int rows,
                                      int width, bool highlight, int first_channel = 0);
// How many channels `width` columns hold.
int PatternChannelsShown(int width);

}  // namespace mireldan
