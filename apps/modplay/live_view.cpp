/*
 * Turns one ViewState into the lines of a terminal redraw: three heading lines, then the meters,
 * the pattern or a part of the samples, then a status line and two of help. ViewLines puts them
 * together and calls LevelMeter for each bar. Nothing is printed or kept between calls; the caller
 * has already chosen which channels and samples show, and the slicing relies on those ranges.
 */
#include "apps/modplay/live_view.h"

#include <algorithm>
#include <cstdio>

#include "apps/modplay/module_info.h"

namespace mireldan {
namespace {

constexpr uint16_t kMaxLevel = 63;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // A longer text is cut to 255 bytes, so the file name and the title, which have no fixed limit,
  // are appended outside.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Columns a line takes on the terminal: a character each, however many
// bytes UTF-8 gives it.
size_t Width(const std::string& line) {
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string LevelMeter(uint16_t level, bool utf8, int cells) {
  // Counts half cells: level 5 in 32 cells gives 5 halves, two full cells and a half one; in 16
  // cells 5 * 16 / 32 = 2 halves, one full cell. The cap at 63 keeps the padding below from going
  // negative.
  const int halves = std::min(level, kMaxLevel) * cells / kMeterCells;
  const int full = halves / 2;
  const bool half = halves % 2;
  std::string meter;
  for (int i = 0; i < full; ++i) meter += utf8 ? "\u2588" : "#";
  if (half) meter += utf8 ? "\u258C" : "-";
  meter.append(cells - full - half, ' ');
  return meter;
}

std::vector<std::string> ViewLines(const ViewState& view, bool utf8) {
  std::vector<std::string> lines;
  std::string heading = view.file;
  if (view.file_count > 1) heading += Format("  (%d of %d)", view.file_number, view.file_count);
  if (!view.title.empty()) heading += "  \"" + view.title + "\"";
  lines.push_back(heading);
  lines.push_back(Format("%u channels   position %3u/%u   pattern %3u   row %2u   replay %s", view.channels,
                         view.position, view.song_length - 1, view.pattern, view.row, view.replay.c_str()));
  // The tempo effect's parameter is 5/2 of the tick rate.
  lines.push_back(Format("speed %2u   tempo %3u   time %s / %s%s%s", view.speed, view.tick_rate_tenths / 4,
                         FormatMinutes(view.elapsed_seconds).c_str(), FormatMinutes(view.total_seconds).c_str(),
                         view.plays_on ? " repeating" : "", view.paused ? "   [paused]" : ""));
  switch (view.shown) {
    case LiveView::kPattern:
      if (view.pattern_channels < view.channels)
        lines.push_back(Format("channels %d-%d of %u   ,/. more", view.pattern_first_channel + 1,
                               view.pattern_first_channel + view.pattern_channels, view.channels));
      lines.insert(lines.end(), view.pattern_lines.begin(), view.pattern_lines.end());
      break;
    case LiveView::kSamples: {
      const int listed = static_cast<int>(view.sample_lines.size()) - 1;
      // With 31 samples listed, sample_first 10 and sample_rows 14, last is 24 and the lines shown
      // are 11 to 24. Entry 0 of sample_lines is the column heading and must be there.
      const int last = std::min(view.sample_first + view.sample_rows, listed);
      if (view.sample_rows < listed)
        lines.push_back(Format("lines %d-%d of %d   ,/. more", view.sample_first + 1, last, listed));
      lines.push_back(view.sample_lines.front());
      lines.insert(lines.end(), view.sample_lines.begin() + 1 + view.sample_first,
                   view.sample_lines.begin() + 1 + last);
      break;
    }
    case LiveView::kMeters: {
      // A step of the meter for each 1.5 dB, from -48 dB of full scale.
      const bool two = view.channels > kMeterLines;
      const auto meter = [&](int c) {
        const double db = view.peak_db[c];
        const uint16_t level = static_cast<uint16_t>(std::clamp((db + 48) / 1.5 + 0.5, 0.0, double{kMaxLevel}));
        return Format("%3d %s%s%s %s%s", c + 1, utf8 ? "\u2595" : "|",
                      LevelMeter(level, utf8, two ? kMeterCells / 2 : kMeterCells).c_str(), utf8 ? "\u258F" : "|",
                      db <= -96 ? "  -inf dB" : Format("%5.1f dB", db).c_str(), view.muted[c] ? "  muted" : "");
      };
      // Two to a line: channels 1..16 on the left, the rest beside them.
      const int rows = two ? (view.channels + 1) / 2 : view.channels;
      for (int r = 0; r < rows; ++r) {
        std::string line = meter(r);
        // 17 channels make 9 rows: row 7 holds channels 8 and 17, row 8 channel 9 alone. The min
        // stops the padding count from wrapping round when the left meter is wider than 40.
        if (two && r + rows < view.channels)
          line += std::string(40 - std::min<size_t>(40, Width(line)), ' ') + meter(r + rows);
        lines.push_back(line);
      }
      break;
    }
  }
  // Pushed even when empty, so the help lines don't move as a status comes and goes.
  lines.push_back(view.status);
  lines.push_back(utf8 ? "space pause   \u2190/\u2192 position   \u2191/\u2193 10 s   b/n file   v view   q quit"
                       : "space pause   left/right position   up/down 10 s   b/n file   v view   q quit");
  lines.push_back("+/- volume   [/] stereo   1..9, 0 mute channel   s and 1..0 solo   u unmute all");
  return lines;
}

}  // namespace mireldan
