/*
 * Turns pattern bytes in the player's state into lines of text for a terminal. PatternLines picks
 * the pattern from the order table, works out which rows and channels fit, and has PatternCell
 * format each four-byte cell; it only reads the state. Cells have a fixed width, so channels line
 * up from row to row.
 */
#include "engine/pattern_view.h"

#include <algorithm>
#include <cstdlib>

#include "player/rows.h"

namespace mireldan {
namespace {

constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int kRowNumberColumns = 2;
constexpr int kCellColumns = 11;  // the cell and a space before it

constexpr char kHex[] = "0123456789ABCDEF";

// The note whose finetune-0 period is nearest: octave 1 starts at 856.
int NearestNote(uint16_t period) {
  // The strict comparison keeps the lower index on a tie.
  int best = 0;
  for (int n = 1; n < 36; ++n)
    if (std::abs(PeriodTable[0][n] - period) < std::abs(PeriodTable[0][best] - period)) best = n;
  return best;
}

}  // namespace

std::string PatternCell(const uint8_t* cell) {
  // The sample number is split over the high halves of bytes 0 and 2. Bytes 00 D6 1C 20 give
  // period 214, sample 1, effect C and parameter 20: "C-3 01 C20".
  const uint16_t period = static_cast<uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
  const uint8_t sample = (cell[0] & 0xF0) | cell[2] >> 4;
  const uint8_t effect = cell[2] & 0x0F, parameter = cell[3];
  // "C-3 01 C20": note, sample, effect and parameter; dots where a field is empty.
  std::string text = "--- .. ...";
  if (period) {
    const int note = NearestNote(period);
    text.replace(0, 2, kNoteNames[note % 12]);
    text[2] = static_cast<char>('1' + note / 12);
  }
  if (sample) {
    text[4] = static_cast<char>('0' + sample / 10);
    text[5] = static_cast<char>('0' + sample % 10);
  }
  // Effect 0 with a parameter is still an effect, so only both at zero leave the dots.
  if (effect || parameter) {
    text[7] = kHex[effect];
    text[8] = kHex[parameter >> 4];
    text[9] = kHex[parameter & 15];
  }
  return text;
}

// 80 columns hold (80 - 2) / 11 = 7 channels; a width too small for one gives 0.
int PatternChannelsShown(int width) { return std::max((width - kRowNumberColumns) / kCellColumns, 0); }

std::vector<std::string> PatternLines(const PlayerState& state, uint16_t order, uint16_t playing_row, int rows,
                                      int width, bool highlight, int first_channel) {
  std::vector<std::string> lines;
  // Keeps the channel count below from going negative; at the upper limit only row numbers are
  // shown.
  first_channel = std::clamp(first_channel, 0, int{state.ChannelCount});
  const int channels = std::min(PatternChannelsShown(width), state.ChannelCount - first_channel);
  const uint32_t row_bytes = 4u * state.ChannelCount;
  const uint8_t pattern = state.OrderTable[order % kOrderEntries];
  for (int i = 0; i < rows; ++i) {
    // With 9 rows and row 0 playing, the lines cover rows -4 to 4 and the first four are blank.
    const int row = playing_row - rows / 2 + i;
    if (row < 0 || row >= kRowsPerPattern || !state.PatternBlock) {
      lines.emplace_back();
      continue;
    }
    const uint32_t at = (pattern * kRowsPerPattern + row) * row_bytes;
    std::string line = highlight && row == playing_row ? "\x1b[7m" : "";
    if (row < 10) line += '0';
    line += std::to_string(row);
    for (int c = 0; c < channels; ++c) {
      line += ' ';
      // Testing the end of the row covers all its channels; a row reaching past the block shows
      // dots instead of being read.
      line += at + row_bytes <= state.PatternBlockBytes ? PatternCell(state.PatternBlock + at + 4 * (first_channel + c))
                                                        : "--- .. ...";
    }
    // The escape codes lengthen the string but take no columns on screen.
    if (highlight && row == playing_row) line += "\x1b[0m";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace mireldan
