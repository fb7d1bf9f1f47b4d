// PatchStatus: the one record through which a check or patch run tells the
// launcher its phase, progress, what the manifest offers and, when it stops
// early, the status key that explains why. A plain value type, handed to a
// progress callback after each change worth showing.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ivn {

// Sizes of one content tier; all byte counts.
struct PatchTier {
  std::string name;  // "full", "high", ...; empty for the whole-install record
  int64_t writeBytes = 0;
  int64_t freedBytes = 0;
  int64_t downloadBytes = 0;
  int64_t totalBytes = 0;
  int64_t earlyFreedBytes = -1;  // -1: not computed, readers use freedBytes
};

// One voice language among the manifest's voice packs.
struct PatchVoice {
  std::string code;
  int64_t downloadBytes = 0;
  int64_t totalBytes = 0;
  int64_t writeBytes = 0;
  int64_t keptBytes = 0;
  int64_t occupiedBytes = 0;
  bool selected = false;
  bool locked = false;  // the interface language's voice, always kept
};

struct PatchStatus {
  std::string state;        // a phase word below; empty before the plan starts
  std::string currentFile;  // object most recently put in place while downloading
  std::string errorKey;     // a status key below when state is "error"
  std::string offeredVersion;
  std::string minLauncherVersion;
  std::string installedVersion;  // set only when a rollback is refused
  int32_t filesToFetch = 0;
  int32_t filesFetched = 0;
  int64_t bytesToFetch = 0;
  int64_t bytesFetched = 0;  // high-water mark: never goes back
  int64_t treeBytes = 0;
  int64_t bytesChecked = 0;
  std::vector<PatchTier> tiers;
  PatchTier currentTier;
  std::string tier;
  bool tierNotChosen = false;
  bool canRemoveOldFirst = false;
  int64_t freeBytes = -1;  // -1: the volume could not be measured
  int64_t bytesToWrite = 0;
  std::vector<PatchVoice> voices;
};

using PatchProgress = std::function<void(PatchStatus const&)>;

// Phase words.
inline constexpr const char* kPatchChecking = "checking";
inline constexpr const char* kPatchDownloading = "downloading";
inline constexpr const char* kPatchInstalling = "installing";
inline constexpr const char* kPatchDone = "done";
inline constexpr const char* kPatchChecked = "checked";
inline constexpr const char* kPatchError = "error";

// Status keys; each is also a translation key the launcher shows.
inline constexpr const char* kPatchUnreachable = "launcher.patch.unreachable";
inline constexpr const char* kPatchCancelled = "launcher.patch.cancelled";
inline constexpr const char* kPatchBadSignature = "launcher.patch.bad_signature";
inline constexpr const char* kPatchMalformed = "launcher.patch.malformed";
inline constexpr const char* kPatchUnsafePath = "launcher.patch.unsafe_path";
inline constexpr const char* kPatchRollback = "launcher.patch.rollback";
inline constexpr const char* kPatchWriteFailed = "launcher.patch.write_failed";
inline constexpr const char* kPatchChooseDownload = "launcher.patch.choose_download";
inline constexpr const char* kPatchNoSpace = "launcher.patch.no_space";
inline constexpr const char* kPatchDownloadFailed = "launcher.patch.download_failed";
inline constexpr const char* kPatchCorrupt = "launcher.patch.corrupt";
inline constexpr const char* kPatchLinkedDir = "launcher.patch.linked_dir";
inline constexpr const char* kPatchAppInUse = "launcher.patch.app_in_use";
inline constexpr const char* kPatchAppInvalid = "launcher.patch.app_invalid";
// Shown by the client launch for a half-patched install; never put into PatchStatus.
inline constexpr const char* kPatchIncomplete = "launcher.patch.incomplete";

inline constexpr const char* kPatchStatusKeys[] = {
    kPatchUnreachable, kPatchCancelled,      kPatchBadSignature, kPatchMalformed, kPatchUnsafePath,
    kPatchRollback,    kPatchWriteFailed,    kPatchChooseDownload, kPatchNoSpace, kPatchDownloadFailed,
    kPatchCorrupt,     kPatchLinkedDir,      kPatchAppInUse,     kPatchAppInvalid,
};

// The error setter: state "error" and the key, one report, one log line
// "[patcher] " + key. Every other figure stays as the last phase left it.
void setPatchError(PatchStatus& status, const PatchProgress& progress, const char* key);

}  // namespace ivn
