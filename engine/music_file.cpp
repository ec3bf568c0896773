#include "engine/music_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/machine.h"

namespace mireldan {

bool MusicFile::Open(const char*, uint16_t* handle) {
  std::vector<uint8_t> module;
  refusal_ = ReadModule(path_, module);
  if (!refusal_.Plays() && !fallback_.empty() && path_.find('/') == std::string::npos)
    if (const ModuleCheck there = ReadModule(fallback_ + "/" + path_, module); there.Plays()) refusal_ = there;
  // The intro plays the seed replay, with no effect samples below the music.
  if (refusal_.Plays()) refusal_ = LoadCheckedModule(*UnheardMachine(ReplayMode::kSeed), module);
  if (!refusal_.Plays()) return false;
  memory_.Add(path_, std::move(module));
  return memory_.Open(path_.c_str(), handle);
}

std::string SilenceReason(const MusicFile& music, const std::string& module) {
  const ModuleCheck& refusal = music.Refusal();
  switch (refusal.verdict) {
    case ModuleVerdict::kModule:
      return {};
    case ModuleVerdict::kDidNotOpen:
      // A missing file needs no more words; a FIFO or a directory does.
      return module + " did not open" + (refusal.reason == std::strerror(ENOENT) ? "" : " (" + refusal.reason + ")");
    default:
      return "the player refused " + module + ": " + refusal.reason;
  }
}

}  // namespace mireldan
