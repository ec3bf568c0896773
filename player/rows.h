#pragma once
// Row processing: at a row tick the next row of the song is read into the
// channel records; at the other ticks the running effects advance. Nothing
// here touches the card.
#include <array>
#include <cstdint>

#include "player/player_state.h"

namespace mireldan {

// Amiga periods by finetune row (0..7 for finetune 0..+7, 8..15 for -8..-1)
// and note index (three octaves, lowest pitch first).
inline constexpr std::array<std::array<uint16_t, 36>, 16> PeriodTable = {{
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 504, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 338,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};

// The tracker replay's table: the same but for finetune -8 note 10 (508) and
// finetune -3 note 17 (328), as the trackers have them.
inline constexpr auto TrackerPeriodTable = [] {
  auto table = PeriodTable;
  table[8][10] = 508;
  table[13][17] = 328;
  return table;
}();

inline constexpr uint16_t kNoteIndexPeriodLast = 856;

// Entry p: the largest note n whose row-0 period is at least p.
constexpr std::array<uint8_t, kNoteIndexPeriodLast + 1> MakeNoteIndexTable() {
  std::array<uint8_t, kNoteIndexPeriodLast + 1> table{};
  for (uint16_t p = 0; p <= kNoteIndexPeriodLast; ++p)
    for (uint8_t n = 0; n < 36; ++n)
      if (PeriodTable[0][n] >= p) table[p] = n;
  return table;
}
inline constexpr auto NoteIndexTable = MakeNoteIndexTable();

// Periods above the table's end lie below its lowest note and count as note 0.
constexpr uint8_t NoteIndex(uint16_t period) { return period > kNoteIndexPeriodLast ? 0 : NoteIndexTable[period]; }

// Run by the timer handler at a row tick, after TickCountdown is back at Speed.
void ProcessRow(PlayerState& state);
// Run at every other tick.
void ProcessOtherTick(PlayerState& state);
// Tracker replay: a row tick while EEx holds the row on.
void HoldRow(PlayerState& state);

}  // namespace mireldan
