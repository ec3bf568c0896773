#pragma once
// Files from the host's file system, with DOS-like handles.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mireldan {

class PosixFiles final : public Files {
 public:
  PosixFiles() = default;
  // A plain name that does not open here is looked for in `fallback` too:
  // where an installed program keeps its data.
  explicit PosixFiles(std::string fallback) : fallback_(std::move(fallback)) {}
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;
  ~PosixFiles();

  bool Open(const char* name, uint16_t* handle) override;
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override;
  void SeekToStart(uint16_t handle) override;
  void Close(uint16_t handle) override;

 private:
  std::FILE* At(uint16_t handle) const;
  static std::FILE* OpenRegular(const std::string& path);

  std::string fallback_;
  std::vector<std::FILE*> open_;  // by handle - kFirstHandle
};

}  // namespace mireldan
