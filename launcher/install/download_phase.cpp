// Download workers and the progress reporter.
//   --- Shared state ---  --- One object ---  --- Worker loop ---  --- Phase ---
#include "launcher/install/download_phase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "launcher/common/log_stamped.h"
#include "launcher/install/manifest_signature.h"
#include "launcher/install/patch_get.h"
#include "launcher/install/test_hooks.h"
#include "launcher/install/zstd_object.h"

namespace ivn {
namespace {

using namespace std::chrono_literals;

// --- Shared state ---

bool allowLinkedDirs() {
  // Read once per process; later changes of the switch have no effect.
  static const bool allow = patchTestSwitch(kPatchAllowLinkedDirs) == "1";
  return allow;
}

const std::string& stallPath() {
  static const std::string path = patchTestSwitch(kPatchTestStall);
  return path;
}

// Holds an object's bytes against the memory budget until the entry is left.
class BudgetHold {
 public:
  // Blocks until the bytes fit. An object larger than the whole budget still gets through once
  // nothing else is held, otherwise it would wait forever.
  BudgetHold(DownloadPhase& phase, int64_t bytes) : phase_(phase), bytes_(bytes) {
    std::unique_lock<std::mutex> lock(phase_.budgetLock);
    while (phase_.heldBytes != 0 && phase_.heldBytes + bytes_ > kDownloadMemoryBudget && !phase_.failed &&
           !phase_.cancelled())
      phase_.budgetWake.wait_for(lock, 100ms);
    // Added even when the wait ended through failure or cancel, since the destructor subtracts it
    // in either case. The caller must check both flags again.
    phase_.heldBytes += bytes_;
  }
  ~BudgetHold() {
    {
      std::lock_guard<std::mutex> lock(phase_.budgetLock);
      phase_.heldBytes -= bytes_;
    }
    // Wakes every waiter, because the freed bytes may suit one object and not another.
    phase_.budgetWake.notify_all();
  }

 private:
  DownloadPhase& phase_;
  int64_t bytes_;
};

// Waits steps of 100 ms, ending early on cancel.
void retryWait(const DownloadPhase& phase, int steps) {
  for (int i = 0; i < steps && !phase.cancelled(); ++i) std::this_thread::sleep_for(100ms);
}

// Holds the worker for as long as a non-directory exists at the switch's path; with an empty
// switch it returns at once.
void stallWhileFlagged() {
  const std::string& flag = stallPath();
  if (flag.empty()) return;
  for (;;) {
    struct stat st;
    if (::stat(flag.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    std::this_thread::sleep_for(50ms);
  }
}

std::string resolvedOrSelf(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Goes on after short writes and interrupted calls. On false, errno still holds the reason for the
// caller.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// --- One object ---

enum class Outcome { Installed, Stopped, Failed };

// Fetches the object (up to four attempts); false when it stays unfetched.
Outcome fetch(DownloadPhase& phase, const ivninstall::TreeEntry& e, const std::string& rel, int64_t transferBytes,
              std::string& data) {
  for (int attempt = 1; attempt <= kObjectAttempts; ++attempt) {
    if (phase.cancelled()) return Outcome::Stopped;
    if (attempt > 1) {
      // Waits double: 1 s before the second attempt, 2 s before the third and 4 s before the
      // fourth.
      retryWait(phase, 10 << (attempt - 2));
      if (phase.cancelled()) return Outcome::Stopped;
      logStamped("[patcher] retry " + std::to_string(attempt - 1) + " for " + rel);
    }
    // Installed only means fetched here; processEntry goes on to decode, check and write the data.
    if (patchGet(phase.origin, rel, data, kObjectTimeoutMs, phase.cancel, &phase.inFlightBytes, transferBytes))
      return Outcome::Installed;
  }
  (void)e;
  // Tested before recording, so a cancel during the last attempt is not reported as a failed
  // download.
  if (phase.cancelled()) return Outcome::Stopped;
  phase.record(kPatchDownloadFailed);
  return Outcome::Failed;
}

// The line before a write failure's key: which file, and what the system said
// (a full disk reads "No space left on device").
Outcome writeFailed(DownloadPhase& phase, const std::string& path, int error) {
  // The error comes in as a parameter because clean-up calls made before this one may change
  // errno.
  logStamped("[patcher] cannot write " + path + ": " + std::strerror(error));
  phase.record(kPatchWriteFailed);
  return Outcome::Failed;
}

// Writes data beside the target, checks it from disk and renames it into place.
Outcome install(DownloadPhase& phase, const ivninstall::TreeEntry& e, const std::string& data) {
  // This must succeed before anything in the install is touched.
  if (!phase.marker.ensure()) {
    phase.record(kPatchWriteFailed);
    return Outcome::Failed;
  }
  InstallParent parent;
  // The file calls below work relative to the opened folder's descriptor, so they stay in the
  // folder checked here even if its path is changed meanwhile.
  const InstallRoot::Walk walk = phase.root.openParent(e.path, true, allowLinkedDirs(), parent);
  // Needed only for the log lines below, so the usual case skips resolving.
  const std::string realParent = walk == InstallRoot::Walk::Ok && !parent.outside
                                     ? std::string()
                                     : resolvedOrSelf(parentOf(phase.installDir + "/" + e.path));
  if (walk == InstallRoot::Walk::Outside) {
    logStamped("[patcher] " + e.path + " resolves to " + realParent + ", outside the install " + phase.resolvedDir +
               " - refused (a linked folder; IVN_PATCH_ALLOW_LINKED_DIRS=1 writes through it)");
    phase.record(kPatchLinkedDir);
    return Outcome::Failed;
  }
  if (walk == InstallRoot::Walk::Failed) {
    phase.record(kPatchWriteFailed);
    return Outcome::Failed;
  }
  if (parent.outside) {
    logStamped("[patcher] " + e.path + " resolves to " + realParent +
               ", outside the install - written (IVN_PATCH_ALLOW_LINKED_DIRS=1)");
  }

  // A leftover part file from an earlier run is removed first, as the exclusive create below would
  // fail on it.
  const std::string part = parent.leaf + ".part";
  ::unlinkat(parent.fd, part.c_str(), 0);
  stallWhileFlagged();
  const auto dropPart = [&] { ::unlinkat(parent.fd, part.c_str(), 0); };

  const std::string partPath = phase.installDir + "/" + e.path + ".part";
  // O_EXCL and O_NOFOLLOW make the open fail instead of writing into a file or link that turned up
  // under this name.
  const int out = ::openat(parent.fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return writeFailed(phase, partPath, errno);
  bool wrote = true;
  int writeError = 0;
  // Written in chunks so that a cancel is noticed between them. Empty data skips the loop and
  // still leaves an empty file.
  for (size_t at = 0; at < data.size() && wrote; at += kWriteChunk) {
    if (phase.cancelled()) {
      ::close(out);
      dropPart();
      phase.record(kPatchCancelled);
      return Outcome::Failed;
    }
    wrote = writeAll(out, data.data() + at, std::min(kWriteChunk, data.size() - at));
    if (!wrote) writeError = errno;
  }
  // Some write errors show only at fsync or close, so both count as write failures. The descriptor
  // is closed in either case, and the first error is the one kept.
  if (wrote && ::fsync(out) != 0) wrote = false, writeError = errno;
  if (::close(out) != 0 && wrote) wrote = false, writeError = errno;
  // Flushing can take long, so cancel is tested again; it takes precedence over a write error.
  if (phase.cancelled()) {
    dropPart();
    phase.record(kPatchCancelled);
    return Outcome::Failed;
  }
  if (!wrote) {
    dropPart();
    return writeFailed(phase, partPath, writeError);
  }

  // The bytes on disk must be the bytes that were verified.
  const int back = ::openat(parent.fd, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // The cheap checks for a regular file of the right size come before the hash. Each step runs
  // only if the one before it passed.
  bool verified = back >= 0 && ::fstat(back, &st) == 0 && S_ISREG(st.st_mode) &&
                  uint64_t(st.st_size) == data.size();
  verified = verified &&
             sha256File(reopenPath(back, partPath).c_str()) == e.sha256;
  // The mode is set before the rename, so the final name never appears with the wrong permissions.
  verified = verified && ::fchmod(back, e.exec ? 0755 : 0644) == 0;
  if (back >= 0) ::close(back);
  if (!verified) {
    dropPart();
    logStamped("[patcher] " + partPath + " does not read back as written");
    phase.record(kPatchWriteFailed);
    return Outcome::Failed;
  }
  // A rename within one folder replaces the target in one step: other processes see the old file
  // or the complete new one.
  if (::renameat(parent.fd, part.c_str(), parent.fd, parent.leaf.c_str()) != 0) {
    const int error = errno;
    dropPart();
    return writeFailed(phase, phase.installDir + "/" + e.path, error);
  }
  return Outcome::Installed;
}

Outcome processEntry(DownloadPhase& phase, const ivninstall::TreeEntry& e) {
  // The packed and unpacked bytes are in memory together while decoding, so both count. With size
  // 10 MB and zsize 4 MB, 14 MB are held but 4 MB count as transfer; zsize 0 or less means the
  // object is sent unpacked.
  const int64_t memoryBytes = e.size + std::max<int64_t>(e.zsize, 0);
  const int64_t transferBytes = e.zsize >= 1 ? e.zsize : e.size;
  BudgetHold hold(phase, memoryBytes);
  // The wait for the budget may have ended because of a failure or cancel.
  if (phase.failed || phase.cancelled()) return Outcome::Stopped;

  // The name is the hash of the unpacked content, also for a compressed object.
  const std::string rel = "files/" + e.sha256 + (e.zsize >= 1 ? ".zst" : "");
  std::string data;
  Outcome fetched = fetch(phase, e, rel, transferBytes, data);
  if (fetched != Outcome::Installed) return fetched;

  if (e.zsize >= 1) {
    std::string plain, fault;
    if (!ivninstall::DecodeZstdExact(data, e.size, plain, &fault)) {
      logStamped("[patcher] " + rel + " (" + e.path + "): " + fault);
      phase.record(kPatchCorrupt);
      return Outcome::Failed;
    }
    data.swap(plain);
  }
  // Hashes the unpacked bytes, so one check covers both transfer forms before install() touches
  // the disk.
  if (sha256Hex(data.data(), data.size()) != e.sha256) {
    logStamped("[patcher] " + rel + " (" + e.path + "): SHA-256 does not match the manifest - rejected, nothing written");
    phase.record(kPatchCorrupt);
    return Outcome::Failed;
  }
  Outcome installed = install(phase, e, data);
  if (installed != Outcome::Installed) return installed;

  // Counted under the status lock, so the reports go out in the order of their numbers.
  std::lock_guard<std::mutex> lock(phase.statusLock);
  phase.bytesDone += transferBytes;
  phase.status.filesFetched = ++phase.filesDone;
  // The maximum keeps the reported number from going back when the in-flight count drops.
  phase.status.bytesFetched = std::max(phase.status.bytesFetched, phase.bytesDone + phase.inFlightBytes);
  phase.status.currentFile = e.path;
  // Called with statusLock held, so the callback must not take that lock, and a slow one holds up
  // other workers' reports.
  phase.progress(phase.status);
  return Outcome::Installed;
}

}  // namespace

void DownloadPhase::record(const char* key) {
  {
    std::lock_guard<std::mutex> lock(failureLock);
    // Only the first key is kept; later failures are often consequences of it. The flag is set
    // after the key, so whoever sees failed finds a reason stored.
    if (firstError.empty()) firstError = key;
  }
  failed = true;
}

// --- Worker loop ---

void downloadWorker(DownloadPhase& phase) {
  for (;;) {
    if (phase.failed || phase.cancelled()) return;
    // Taking the index and advancing it in one step gives each entry to a single worker.
    const uint64_t i = phase.nextIndex++;
    if (i >= phase.downloads.size()) return;
    // A failure has already been recorded by now, so the other workers stop at their next check
    // too.
    if (processEntry(phase, phase.downloads[i]) != Outcome::Installed) return;
  }
}

void progressReporter(const std::atomic<bool>& stop, DownloadPhase& phase) {
  constexpr auto kSlice = 10ms;
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgressPeriodMs);
  while (!stop) {
    // Sleeping in short slices lets the thread notice stop quickly instead of after a full period.
    std::this_thread::sleep_for(kSlice);
    if (std::chrono::steady_clock::now() < next) continue;
    // Advances from the planned time, not from now, so small delays do not add up.
    next += std::chrono::milliseconds(kProgressPeriodMs);
    std::lock_guard<std::mutex> lock(phase.statusLock);
    const int64_t now = phase.bytesDone + phase.inFlightBytes;
    // Reports only growth during the download state, so a stalled transfer sends no repeats.
    if (phase.status.state != kPatchDownloading || now <= phase.status.bytesFetched) continue;
    phase.status.bytesFetched = now;
    phase.progress(phase.status);
  }
}

// --- Phase ---

void runDownloadPhase(DownloadPhase& phase) {
  std::vector<std::thread> workers;
  for (int i = 0; i < kDownloadWorkers; ++i) {
    try {
      workers.emplace_back(downloadWorker, std::ref(phase));
    } catch (const std::system_error&) {
      logStamped("[patcher] could not start download worker " + std::to_string(i + 1) + " - going on with " +
                 std::to_string(workers.size()));
      // Fewer workers are enough, since they all draw from the same index.
      break;
    }
  }
  std::atomic<bool> stop{false};
  std::thread reporter;
  try {
    reporter = std::thread(progressReporter, std::cref(stop), std::ref(phase));
  } catch (const std::system_error&) {
    logStamped(std::string("[patcher] could not start the progress reporter - progress comes per object"));
  }
  // Without a single worker thread the run's own thread does the work.
  if (workers.empty()) downloadWorker(phase);
  // The workers finish before stop is set, so progress is reported up to the last object. The
  // reporter must be joined before returning, because it holds references to stop and the phase.
  for (std::thread& t : workers) t.join();
  stop = true;
  if (reporter.joinable()) reporter.join();
}

}  // namespace ivn
