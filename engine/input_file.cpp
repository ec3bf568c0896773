#include "engine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mireldan {

std::optional<std::vector<uint8_t>> ReadModuleFile(const std::string& path, std::string& reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  struct stat status {};
  int error = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? EISDIR : 0;
  for (uint8_t piece[65536]; !error;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    bytes.insert(bytes.end(), piece, piece + got);
  }
  close(fd);
  if (error) {
    reason = std::strerror(error);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace mireldan
