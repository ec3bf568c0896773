#include "platform/host/pending_path.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mireldan {
namespace {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// dir/.name.XXXXXX, hidden beside the final name so the rename stays on one
// file system.
std::vector<char> Template(const std::string& final_path) {
  const std::filesystem::path path(final_path);
  const std::string name = path.filename().string().insert(0, 1, '.') + ".XXXXXX";
  const std::string full = (path.parent_path() / name).string();
  // The terminating null is copied too, and the buffer is writable because mkstemp and mkdtemp put
  // the real name over the X's.
  return std::vector<char>(full.c_str(), full.c_str() + full.size() + 1);
}

// Reads errno, so it must be called before anything else can change it.
std::string Reason(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

// mkstemp and mkdtemp make private files; outputs get the usual permissions.
mode_t Permissions(mode_t full) {
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022, 0666
  // becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return full & ~mask;
}

struct FileKind {
  mode_t type;
  const char* name;
};
constexpr std::array<FileKind, 5> kNotFiles = {{
    {S_IFDIR, "a directory"},
    {S_IFCHR, "a device"},
    {S_IFBLK, "a device"},
    {S_IFIFO, "a FIFO"},
    {S_IFSOCK, "a socket"},
}};

// What a path names when it is not a regular file, or null.
const char* NotAFile(const struct stat& status) {
  for (const FileKind& kind : kNotFiles)
    if ((status.st_mode & S_IFMT) == kind.type) return kind.name;
  return nullptr;
}

// A symbolic link is written through: its file is the one replaced.
std::string Resolved(const std::string& path) {
  std::error_code error;
  // Renaming onto the link itself would replace the link and leave its target untouched.
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target.string();
}

// The file without a name in the final one's directory, so that a process
// killed before the end leaves nothing behind; -1 where the file system (or
// a missing /proc, through which the writers open it) does not allow it.
int UnnamedFile(const std::string& final_path) {
  const std::filesystem::path parent = std::filesystem::path(final_path).parent_path();
  const int fd = open(parent.empty() ? "." : parent.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (access(ProcPath(fd).c_str(), W_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsNullDevice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
#if defined(__linux__)
  // Its number is fixed, whatever /dev holds.
  return major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
#else
  struct stat null {};
  return stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && status.st_rdev == null.st_rdev;
#endif
}

std::optional<PendingPath> PendingPath::File(const std::string& final_path, std::string& error) {
  const std::string target = Resolved(final_path);
  struct stat status {};
  if (stat(target.c_str(), &status) == 0) {
    if (const char* kind = NotAFile(status)) {
      error = "cannot write " + final_path + ": it is " + kind;
      return std::nullopt;
    }
  }
  if (const int unnamed = UnnamedFile(target); unnamed >= 0) {
    PendingPath pending(target, ProcPath(unnamed));
    pending.unnamed_ = unnamed;
    return pending;
  }
  std::vector<char> name = Template(target);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = Reason(final_path);
    return std::nullopt;
  }
  fchmod(fd, Permissions(0666));
  close(fd);
  return PendingPath(target, name.data());
}

std::optional<PendingPath> PendingPath::Directory(const std::string& final_path, std::string& error) {
  std::error_code ignored;
  // An empty directory is accepted because rename can replace it. If it cannot be read, is_empty
  // returns false and it is refused.
  if (std::filesystem::exists(final_path) &&
      !(std::filesystem::is_directory(final_path) && std::filesystem::is_empty(final_path, ignored))) {
    error = "cannot write " + final_path + ": it exists and is not an empty directory";
    return std::nullopt;
  }
  std::vector<char> name = Template(final_path);
  if (!mkdtemp(name.data())) {
    error = Reason(final_path);
    return std::nullopt;
  }
  chmod(name.data(), Permissions(0777));
  return PendingPath(final_path, name.data());
}

PendingPath::PendingPath(PendingPath&& other) noexcept
    : final_(std::move(other.final_)),
      temporary_(std::move(other.temporary_)),
      unnamed_(other.unnamed_),
      committed_(other.committed_) {
  other.unnamed_ = -1;
  other.committed_ = true;
}

PendingPath::~PendingPath() {
  if (unnamed_ >= 0) close(unnamed_);
  if (committed_ || unnamed_ >= 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
}

bool PendingPath::LinkUnnamed() {
  if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  // linkat replaces nothing: a hidden name first, for the moment it takes
  // to rename it over the file that was there.
  for (;;) {
    std::vector<char> name = Template(final_);
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    unlink(name.data());
    if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (std::rename(name.data(), final_.c_str()) == 0) return true;
    const int failure = errno;
    unlink(name.data());
    errno = failure;
    return false;
  }
}

bool PendingPath::Commit(std::string& error) {
  // A directory replaces an empty one; a file replaces whatever file was there.
  const bool moved = unnamed_ >= 0 ? LinkUnnamed() : std::rename(temporary_.c_str(), final_.c_str()) == 0;
  if (!moved) {
    error = Reason(final_);
    return false;
  }
  committed_ = true;
  if (unnamed_ >= 0) close(unnamed_);
  unnamed_ = -1;
  return true;
}

RunFiles::Known RunFiles::Identify(const std::string& path) {
  Known known;
  known.path = path;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    known.exists = true;
    known.device = status.st_dev;
    known.inode = status.st_ino;
  }
  std::error_code error;
  known.resolved = std::filesystem::weakly_canonical(path, error).string();
  // Without a canonical form, the path as given is all there is to compare.
  if (error) known.resolved = path;
  return known;
}

bool RunFiles::Same(const Known& a, const Known& b) {
  // Device and inode also catch two hard links to one file, whose paths differ. A file not yet
  // created has no inode, so then the resolved paths decide.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

void RunFiles::Input(const std::string& path) { inputs_.push_back(Identify(path)); }

std::string RunFiles::Output(const std::string& path) {
  const Known output = Identify(path);
  for (const Known& input : inputs_)
    if (Same(output, input)) return "cannot write " + path + ": it is the input file " + input.path;
  for (const Known& other : outputs_)
    if (Same(output, other)) return "cannot write " + path + ": the output " + other.path + " is the same file";
  // Only accepted outputs are remembered; the empty string tells the caller that this one was.
  outputs_.push_back(output);
  return "";
}

}  // namespace mireldan
