#pragma once
// An output written under a temporary name beside its final one and renamed
// into place only when it is complete, so that a failed or interrupted run
// leaves nothing half-written under the final name and whatever was there
// before untouched. Where the file system has files without a name (tmpfs,
// ext4, xfs, btrfs), a file is one of those until it is linked into place,
// so that not even a killed process leaves it behind; elsewhere, and for a
// directory, the temporary is a hidden name beside the final one.
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mireldan {

class PendingPath {
 public:
  // A new empty file, or a new directory. A file replaces only a regular
  // file (through a symbolic link, the file it names); never a directory,
  // device, FIFO or socket, which nothing here opens. A directory replaces
  // only an empty one. nullopt and a one-line reason when it cannot be made.
  static std::optional<PendingPath> File(const std::string& final_path, std::string& error);
  static std::optional<PendingPath> Directory(const std::string& final_path, std::string& error);

  PendingPath(PendingPath&& other) noexcept;
  PendingPath& operator=(PendingPath&&) = delete;
  ~PendingPath();  // removes the temporary unless committed

  // The name to write it under: for a file without a name, its /proc path.
  const std::string& Temporary() const { return temporary_; }
  const std::string& Final() const { return final_; }
  bool Commit(std::string& error);

 private:
  PendingPath(std::string final_path, std::string temporary)
      : final_(std::move(final_path)), temporary_(std::move(temporary)) {}

  bool LinkUnnamed();

  std::string final_, temporary_;
  int unnamed_ = -1;  // the file without a name, held open until linked
  bool committed_ = false;
};

// True when `path` names the null device itself (the character device
// numbered as /dev/null is), the one device an output may be: what goes
// there is thrown away, so nothing is replaced and no temporary is needed.
bool IsNullDevice(const std::string& path);

// The files one run reads and writes, so that no output replaces one of the
// run's inputs (hard and symbolic links included) and no two outputs are the
// same file.
class RunFiles {
 public:
  void Input(const std::string& path);
  // "" when `path` may be written; otherwise the one-line reason why not.
  std::string Output(const std::string& path);

 private:
  struct Known {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    std::string resolved;  // through its links: a file not made yet has no inode
  };
  static Known Identify(const std::string& path);
  static bool Same(const Known& a, const Known& b);

  std::vector<Known> inputs_, outputs_;
};

}  // namespace mireldan
