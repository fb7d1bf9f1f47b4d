// The unfinished-run marker, made at most once per run by whichever comes
// first: the early removal of old files or the first object write. It must
// stand as a real folder, durably recorded in the install folder, before the
// run changes anything.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace ivn {

class IncompleteMarker {
 public:
  explicit IncompleteMarker(const std::string& installDir);

  // Makes the marker on the first call; true when it stands.
  bool ensure();
  bool made() const { return ok_.load(std::memory_order_acquire); }
  const std::string& path() const { return path_; }

 private:
  void make();

  std::once_flag once_;
  std::string installDir_;
  std::string path_;
  std::atomic<bool> ok_{false};
};

// Removes the marker of a finished run; a missing marker is no error.
bool removeIncompleteMarker(const std::string& installDir);

}  // namespace ivn
