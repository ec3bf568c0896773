/*
 * Serves reads from byte vectors found by name, through handles that index a list of opened
 * records. Open appends a record with its own position, so two opens of one file read
 * independently. Closing only marks the record, so handle numbers stay valid as indexes.
 */
#pragma once
// Files held in memory by name, for tests and for programs that carry their
// data inside. Counts what was done to them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mireldan {

class InMemoryFiles final : public Files {
 public:
  void Add(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }

  bool Open(const char* name, uint16_t* handle) override {
    // Counted before the lookup, so a missing name counts too.
    ++open_attempts_;
    const auto file = files_.find(name);
    if (file == files_.end()) return false;
    open_.push_back({&file->second, 0, true});
    *handle = static_cast<uint16_t>(open_.size() - 1);
    return true;
  }
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override {
    Opened& file = open_.at(handle);
    const size_t count = std::min<size_t>(bytes, file.bytes->size() - file.position);
    // An empty vector may have a null data(), which memcpy must not get even for zero bytes.
    if (count) std::memcpy(into, file.bytes->data() + file.position, count);
    file.position += count;
    return static_cast<uint16_t>(count);
  }
  void SeekToStart(uint16_t handle) override { open_.at(handle).position = 0; }
  void Close(uint16_t handle) override { open_.at(handle).open = false; }

  int OpenAttempts() const { return open_attempts_; }
  int StillOpen() const {
    return static_cast<int>(std::count_if(open_.begin(), open_.end(), [](const Opened& f) { return f.open; }));
  }

 private:
  struct Opened {
    const std::vector<uint8_t>* bytes;
    size_t position;
    bool open;
  };
  // A map's values stay put when other names are added, so the pointers in open_ hold.
  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<Opened> open_;
  int open_attempts_ = 0;
};

}  // namespace mireldan
