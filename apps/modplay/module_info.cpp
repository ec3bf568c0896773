#include "apps/modplay/module_info.h"

#include <cmath>

#include "engine/machine.h"
#include "engine/song.h"

namespace mireldan {

std::string FormatMinutes(double seconds) {
  const long tenths = std::lround(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

void WriteModuleInfo(const std::string& path, const ModuleHeader& header, const PlayerState& loaded,
                     uint32_t song_periods, std::FILE* out) {
  const int samples = loaded.HeaderHas31Samples ? 31 : 15;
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
  std::fprintf(out, "samples:\n  #  %-22s %6s %6s %6s %3s %4s\n", "name", "bytes", "loop", "length", "vol", "fine");
  const SampleTable& table = loaded.Samples;
  for (int i = 0; i < samples; ++i) {
    if (!table.Length[i] && header.sample_names[i].empty()) continue;
    // Finetune 8..15 stands for -8..-1.
    const int finetune = table.Finetune[i] < 8 ? table.Finetune[i] : table.Finetune[i] - 16;
    if (table.LoopLength[i] > 2)
      std::fprintf(out, " %2d  %-22s %6u %6u %6u %3u %+4d\n", i + 1, header.sample_names[i].c_str(), table.Length[i],
                   table.LoopStart[i], table.LoopLength[i], table.Volume[i], finetune);
    else
      std::fprintf(out, " %2d  %-22s %6u %6s %6s %3u %+4d\n", i + 1, header.sample_names[i].c_str(), table.Length[i],
                   "-", "-", table.Volume[i], finetune);
  }
}

}  // namespace mireldan
