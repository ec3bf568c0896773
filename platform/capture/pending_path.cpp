/*
 * Makes a temporary file or directory beside the final name and hands back an object that owns it.
 * Commit renames it into place; without a successful Commit the destructor deletes it.
 */
#include "platform/capture/pending_path.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mireldan {
namespace {

// dir/.name.XXXXXX, hidden beside the final name so the rename stays on one
// file system.
std::vector<char> Template(const std::string& final_path) {
  const std::filesystem::path path(final_path);
  const std::string name = path.filename().string().insert(0, 1, '.') + ".XXXXXX";
  const std::string full = (path.parent_path() / name).string();
  // mkstemp and mkdtemp overwrite the X's in place, so they need a writable copy with its
  // terminating zero, hence the + 1.
  return std::vector<char>(full.c_str(), full.c_str() + full.size() + 1);
}

std::string Reason(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

// mkstemp and mkdtemp make private files; outputs get the usual permissions.
mode_t Permissions(mode_t full) {
  // umask can only be read by setting it, so the second call puts it back. With a mask of 022,
  // 0666 becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return full & ~mask;
}

}  // namespace

std::optional<PendingPath> PendingPath::File(const std::string& final_path, std::string& error) {
  // A file cannot be renamed over a directory; this tells the caller before any work rather than
  // at Commit.
  if (std::filesystem::is_directory(final_path)) {
    error = "cannot write " + final_path + ": it is a directory";
    return std::nullopt;
  }
  std::vector<char> name = Template(final_path);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = Reason(final_path);
    return std::nullopt;
  }
  fchmod(fd, Permissions(0666));
  // Only the name is kept; the writer opens the file again through Temporary().
  close(fd);
  return PendingPath(final_path, name.data());
}

std::optional<PendingPath> PendingPath::Directory(const std::string& final_path, std::string& error) {
  std::error_code ignored;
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
    : final_(std::move(other.final_)), temporary_(std::move(other.temporary_)), committed_(other.committed_) {
  // Marks the emptied object as done, so that its destructor removes nothing.
  other.committed_ = true;
}

PendingPath::~PendingPath() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
}

bool PendingPath::Commit(std::string& error) {
  // A directory replaces an empty one; a file replaces whatever file was there.
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
    error = Reason(final_);
    return false;
  }
  // Set only after the rename succeeded; a failed one leaves the temporary for the destructor to
  // remove.
  committed_ = true;
  return true;
}

}  // namespace mireldan
