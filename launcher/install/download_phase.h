// The download phase of a patch run: eight workers take the plan's download
// list entry by entry, fetch each object by its SHA-256 name, expand it when
// it is compressed, verify it in memory, write it beside its target, verify
// it again from disk and rename it into place; one reporter publishes byte
// progress every 250 ms. The first failure stops the others at their next
// entry; objects already fetched are still installed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/install/incomplete_marker.h"
#include "launcher/install/install_root.h"
#include "launcher/install/manifest.h"
#include "launcher/install/patch_status.h"

namespace ivn {

inline constexpr int kDownloadWorkers = 8;
// What the workers hold in memory at once; an object alone may exceed it.
inline constexpr int64_t kDownloadMemoryBudget = 0x30000000;
inline constexpr unsigned kObjectTimeoutMs = 600000;
inline constexpr int kObjectAttempts = 4;
inline constexpr size_t kWriteChunk = 0x400000;  // a cancel takes effect within one chunk
inline constexpr int kProgressPeriodMs = 250;

struct DownloadPhase {
  DownloadPhase(const std::string& origin, const std::string& installDir,
                const std::vector<ivninstall::TreeEntry>& downloads, const std::atomic<bool>* cancel,
                const InstallRoot& root, IncompleteMarker& marker, PatchStatus& status, const PatchProgress& progress)
      : origin(origin), installDir(installDir), downloads(downloads), cancel(cancel), root(root), marker(marker),
        status(status), progress(progress) {}

  const std::string& origin;
  const std::string& installDir;
  const std::vector<ivninstall::TreeEntry>& downloads;
  const std::atomic<bool>* cancel;  // may be null
  const InstallRoot& root;
  IncompleteMarker& marker;
  std::string resolvedDir;  // the install's real path, for log lines; may be empty

  std::atomic<bool> failed{false};
  std::atomic<uint64_t> nextIndex{0};

  std::mutex budgetLock;
  std::condition_variable budgetWake;
  int64_t heldBytes = 0;

  std::atomic<int64_t> inFlightBytes{0};
  std::mutex failureLock;
  std::string firstError;

  std::atomic<int32_t> filesDone{0};
  std::atomic<int64_t> bytesDone{0};

  std::mutex statusLock;
  PatchStatus& status;
  const PatchProgress& progress;

  bool cancelled() const { return cancel != nullptr && cancel->load(); }
  // The first key wins; every recorder stops the other workers.
  void record(const char* key);
};

void downloadWorker(DownloadPhase& phase);
void progressReporter(const std::atomic<bool>& stop, DownloadPhase& phase);

// Starts the workers and the reporter and returns once all have ended.
void runDownloadPhase(DownloadPhase& phase);

}  // namespace ivn
