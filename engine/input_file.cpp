#include "engine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/module_check.h"

namespace mireldan {
namespace {

struct FileKind {
  mode_t type;
  const char* reason;
};
constexpr std::array<FileKind, 5> kNotFiles = {{
    {S_IFDIR, "Is a directory"},
    {S_IFCHR, "it is a device, not a file"},
    {S_IFBLK, "it is a device, not a file"},
    {S_IFIFO, "it is a FIFO, not a file"},
    {S_IFSOCK, "it is a socket, not a file"},
}};

// The reason a descriptor cannot be read as a module, or "".
std::string Refusal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  for (const FileKind& kind : kNotFiles)
    if ((status.st_mode & S_IFMT) == kind.type) return kind.reason;
  if (static_cast<uint64_t>(status.st_size) > kMaxModuleBytes) return ModuleTooLargeReason();
  return "";
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadModuleFile(const std::string& path, std::string& reason) {
  // Opened without waiting: a FIFO's open would block until a writer came.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  reason = Refusal(fd);
  if (reason.empty()) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::vector<uint8_t> bytes;
  for (uint8_t piece[65536]; reason.empty();) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reason = std::strerror(errno);
    if (got <= 0) break;
    bytes.insert(bytes.end(), piece, piece + got);
    if (bytes.size() > kMaxModuleBytes) reason = ModuleTooLargeReason();  // it grew while read
  }
  close(fd);
  if (!reason.empty()) return std::nullopt;
  return bytes;
}

ModuleCheck ReadModule(const std::string& path, std::vector<uint8_t>& module) {
  std::string reason;
  std::optional<std::vector<uint8_t>> file = ReadModuleFile(path, reason);
  // A file too large to be a module opened well enough to say so.
  if (!file)
    return {reason == ModuleTooLargeReason() ? ModuleVerdict::kNotAModule : ModuleVerdict::kDidNotOpen, reason};
  module = std::move(*file);
  return {};
}

}  // namespace mireldan
