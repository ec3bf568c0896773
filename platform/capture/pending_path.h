#pragma once
// An output written under a temporary name beside its final one and renamed
// into place only when it is complete, so that a failed or interrupted run
// leaves nothing half-written under the final name.
#include <optional>
#include <string>

namespace mireldan {

class PendingPath {
 public:
  // A new empty file, or a new directory; the final name may not be a
  // non-empty directory. nullopt and a reason when it cannot be made.
  static std::optional<PendingPath> File(const std::string& final_path, std::string& error);
  static std::optional<PendingPath> Directory(const std::string& final_path, std::string& error);

  PendingPath(PendingPath&& other) noexcept;
  PendingPath& operator=(PendingPath&&) = delete;
  ~PendingPath();  // removes the temporary unless committed

  const std::string& Temporary() const { return temporary_; }
  const std::string& Final() const { return final_; }
  bool Commit(std::string& error);

 private:
  PendingPath(std::string final_path, std::string temporary)
      : final_(std::move(final_path)), temporary_(std::move(temporary)) {}

  std::string final_, temporary_;
  bool committed_ = false;
};

}  // namespace mireldan
