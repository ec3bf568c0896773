/*
 * Reads regular files through small DOS-like handles. Open puts a C stream in a slot of open_ and
 * hands out the slot number plus 5; the other calls turn that back into the stream through At. A
 * handle that is not open gives null there, so they do nothing with it.
 */
#include "platform/host/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace mireldan {
namespace {

// Handles 0..4 are DOS's standard devices.
constexpr uint16_t kFirstHandle = 5;

}  // namespace

PosixFiles::~PosixFiles() {
  for (std::FILE* file : open_)
    if (file) std::fclose(file);
}

std::FILE* PosixFiles::OpenRegular(const std::string& path) {
  // Without waiting: a FIFO's open would block until a writer came. Linux
  // opens a directory or a device for reading too; DOS does not.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds.
  if (!file) close(fd);
  return file;
}

bool PosixFiles::Open(const char* name, uint16_t* handle) {
  std::FILE* file = OpenRegular(name);
  if (!file && !fallback_.empty() && !std::strchr(name, '/')) file = OpenRegular(fallback_ + "/" + name);
  if (!file) return false;
  // The lowest empty slot is reused: with 5, 6 and 7 open, closing 6 makes the next Open return 6.
  size_t slot = 0;
  while (slot < open_.size() && open_[slot]) ++slot;
  if (slot == open_.size()) open_.push_back(nullptr);
  open_[slot] = file;
  *handle = static_cast<uint16_t>(slot + kFirstHandle);
  return true;
}

std::FILE* PosixFiles::At(uint16_t handle) const {
  // Handle 3 wraps to a huge slot here; the handle test below rejects it first.
  const size_t slot = size_t{handle} - kFirstHandle;
  return handle >= kFirstHandle && slot < open_.size() ? open_[slot] : nullptr;
}

uint16_t PosixFiles::Read(uint16_t handle, uint8_t* into, uint16_t bytes) {
  std::FILE* file = At(handle);
  // An unknown handle reads 0 bytes, just as the end of a file does.
  return file ? static_cast<uint16_t>(std::fread(into, 1, bytes, file)) : 0;
}

void PosixFiles::SeekToStart(uint16_t handle) {
  if (std::FILE* file = At(handle)) std::fseek(file, 0, SEEK_SET);
}

void PosixFiles::Close(uint16_t handle) {
  if (std::FILE* file = At(handle)) {
    std::fclose(file);
    open_[handle - kFirstHandle] = nullptr;
  }
}

}  // namespace mireldan
