#pragma once
// The disk as the intro sees it, with its module somewhere else: whatever
// name the intro opens, the given file is what it reads.
#include <string>

#include "platform/host/posix_files.h"

namespace mireldan {

class ModuleFile final : public Files {
 public:
  // fallback: where a plain name missing here is looked for too.
  ModuleFile(std::string path, std::string fallback) : path_(std::move(path)), disk_(std::move(fallback)) {}
  bool Open(const char*, uint16_t* handle) override { return disk_.Open(path_.c_str(), handle); }
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override { return disk_.Read(handle, into, bytes); }
  void SeekToStart(uint16_t handle) override { disk_.SeekToStart(handle); }
  void Close(uint16_t handle) override { disk_.Close(handle); }

 private:
  std::string path_;
  PosixFiles disk_;
};

}  // namespace mireldan
