#pragma once
// Files as DOS offers them: open by name for reading, read at the current
// position, back to the start, close.
#include <cstdint>

namespace mireldan {

class Files {
 public:
  // name is zero-terminated. False when the file does not open.
  virtual bool Open(const char* name, uint16_t* handle) = 0;
  // Returns how many bytes arrived; fewer than asked only at the file's end.
  virtual uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) = 0;
  virtual void SeekToStart(uint16_t handle) = 0;
  virtual void Close(uint16_t handle) = 0;

 protected:
  ~Files() = default;
};

}  // namespace mireldan
