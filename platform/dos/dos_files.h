/*
 * Passes file requests to DOS through a borrowed RealMode, which must outlive this object; open
 * handles are not tracked, so closing them is the caller's job.
 */
#pragma once
// Files through DOS handles.
#include "platform/dos/real_mode.h"
#include "platform/files.h"

namespace mireldan {

class DosFiles final : public Files {
 public:
  explicit DosFiles(RealMode& real) : real_(real) {}

  bool Open(const char* name, uint16_t* handle) override;
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override;
  void SeekToStart(uint16_t handle) override;
  void Close(uint16_t handle) override;

 private:
  RealMode& real_;
};

}  // namespace mireldan
