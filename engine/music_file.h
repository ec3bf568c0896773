#pragma once
// The intro's music as the programs hand it to the player: whatever name
// the intro opens, the module file given is what it reads, checked first by
// the rules every program applies. A file that is no module the player can
// play (not one at all, cut short, samples too large for card memory), or
// that is not a regular file (a FIFO would block the open), does not open,
// so the show runs silent and says why; the one that opens is served from
// memory, as read and checked.
#include <cstdint>
#include <string>

#include "engine/module_check.h"
#include "platform/files.h"
#include "platform/host/in_memory_files.h"

namespace mireldan {

class MusicFile final : public Files {
 public:
  // fallback: where a plain name missing here is looked for too (the
  // installed program's data).
  MusicFile(std::string path, std::string fallback) : path_(std::move(path)), fallback_(std::move(fallback)) {}

  bool Open(const char* name, uint16_t* handle) override;
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override { return memory_.Read(handle, into, bytes); }
  void SeekToStart(uint16_t handle) override { memory_.SeekToStart(handle); }
  void Close(uint16_t handle) override { memory_.Close(handle); }

  // Why the last open failed: kDidNotOpen for a file that is not there or
  // not a file, a refusal otherwise.
  const ModuleCheck& Refusal() const { return refusal_; }

 private:
  std::string path_, fallback_;
  InMemoryFiles memory_;
  ModuleCheck refusal_;
};

// Why a show ran without music, in one line, or "" when it played:
// `module` names the file the intro asked for.
std::string SilenceReason(const MusicFile& music, const std::string& module);

}  // namespace mireldan
