/*
 * Builds a text report on a loaded module. Title, names and signature come from the header, but
 * counts, sizes, volumes and finetunes come from the player's state, so the module must be loaded
 * first. WriteModuleInfo prints the general fields to the caller's stream, then the table that
 * SampleLines returns as finished lines.
 */
#include "apps/modplay/module_info.h"

#include <cmath>

#include "engine/machine.h"
#include "engine/song.h"

namespace mireldan {

std::string FormatMinutes(double seconds) {
  // Rounding comes before the split so that a carry reaches the minutes: 59.96 seconds becomes 600
  // tenths and gives "1:00.0", not "0:60.0".
  const long tenths = std::lround(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::vector<std::string> SampleLines(const ModuleHeader& header, const PlayerState& loaded) {
  char line[128];
  std::snprintf(line, sizeof line, "  #  %-22s %6s %6s %6s %3s %4s", "name", "bytes", "loop", "length", "vol", "fine");
  std::vector<std::string> lines = {line};
  const int samples = loaded.HeaderHas31Samples ? 31 : 15;
  const SampleTable& table = loaded.Samples;
  // The lengths as the replay plays them: whole in the tracker replay.
  const LongSampleTable& whole = loaded.LongSamples;
  for (int i = 0; i < samples; ++i) {
    // An empty slot with a name stays; the printed number is the slot's, so slots passed over
    // leave gaps.
    if (!whole.Length[i] && header.sample_names[i].empty()) continue;
    // Finetune 8..15 stands for -8..-1.
    const int finetune = table.Finetune[i] < 8 ? table.Finetune[i] : table.Finetune[i] - 16;
    // A loop length of 2 or less means no loop, shown as dashes.
    if (whole.LoopLength[i] > 2)
      std::snprintf(line, sizeof line, " %2d  %-22s %6u %6u %6u %3u %+4d", i + 1, header.sample_names[i].c_str(),
                    whole.Length[i], whole.LoopStart[i], whole.LoopLength[i], table.Volume[i], finetune);
    else
      std::snprintf(line, sizeof line, " %2d  %-22s %6u %6s %6s %3u %+4d", i + 1, header.sample_names[i].c_str(),
                    whole.Length[i], "-", "-", table.Volume[i], finetune);
    lines.push_back(line);
  }
  return lines;
}

void WriteModuleInfo(const std::string& path, const ModuleHeader& header, const PlayerState& loaded,
                     uint32_t song_periods, std::FILE* out) {
  // A pattern has 64 rows of 4 bytes per channel, hence 256: with 4 channels, 20480 bytes make 20
  // patterns. The channel count must not be 0.
  const uint32_t patterns = loaded.PatternBlockBytes / (256u * loaded.ChannelCount);
  std::fprintf(out, "file:       %s\n", path.c_str());
  std::fprintf(out, "title:      %s\n", header.title.c_str());
  if (loaded.HeaderHas31Samples)
    std::fprintf(out, "signature:  %s (31 samples)\n", header.signature.c_str());
  else
    std::fprintf(out, "signature:  none (15 samples)\n");
  std::fprintf(out, "channels:   %u\n", loaded.ChannelCount);
  std::fprintf(out, "song:       %u positions, restart at %u\n", loaded.SongLength, loaded.RestartPosition);
  std::fprintf(out, "patterns:   %u\n", patterns);
  std::fprintf(out, "length:     %s\n", FormatMinutes(song_periods * kPeriodSeconds).c_str());
  std::fprintf(out, "samples:\n");
  for (const std::string& line : SampleLines(header, loaded)) std::fprintf(out, "%s\n", line.c_str());
  if (const std::string cut = SamplesCutLine(header, loaded); !cut.empty()) std::fprintf(out, "%s\n", cut.c_str());
}

}  // namespace mireldan
