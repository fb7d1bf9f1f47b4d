// planPatch, in the order a run needs its answers:
//   --- Manifest ---    fetch, signature, parse, platform, paths, rollback
//   --- Selection ---   offered tiers, voice languages, the tier this run keeps
//   --- File pass ---   every tree entry on disk: what needs a download, and the totals
//   --- Figures ---     stale files, tier and voice records, free space
#include "launcher/install/patch_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "launcher/common/log_stamped.h"
#include "launcher/common/regular_file.h"
#include "launcher/install/folder_list.h"
#include "launcher/install/manifest_signature.h"
#include "launcher/install/patch_get.h"
#include "launcher/install/patch_prune.h"
#include "launcher/install/test_hooks.h"
#include "launcher/install/tier_lists.h"
#include "launcher/install/version_compare.h"
#include "launcher/install/voice_packs.h"

namespace ivn {
namespace {

constexpr const char* kPlatform = "macos";

// The seven counters kept per tier and once for all untiered wanted files.
struct GroupTotals {
  // What a group costs: writeBytes and downloadBytes grow only for files that fail the disk check,
  // totalBytes for every file counted in the group.
  int64_t writeBytes = 0;
  int64_t downloadBytes = 0;
  int64_t totalBytes = 0;
  // Bytes on disk now, current or outdated, taken from stat and not from the manifest; the early
  // variant counts only files that IsEarlyDeletable accepts.
  int64_t presentBytes = 0;
  int64_t presentEarlyBytes = 0;
  // The part of presentBytes whose files get a new copy, so it is space that installing this group
  // gives back.
  int64_t replacedBytes = 0;
  int64_t replacedEarlyBytes = 0;
};

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool readText(const std::string& path, std::string& out) {
  FILE* f = openRegularStream(path);
  if (f == nullptr) return false;
  out.clear();
  char piece[65536];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) out.append(piece, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool fail(PatchStatus& status, const PatchProgress& progress, const char* key) {
  setPatchError(status, progress, key);
  return false;
}

std::string versionText(const InstalledVersion& v) { return v.version + " (build " + v.build + ")"; }

}  // namespace

bool isRefusedRollback(const InstalledVersion& installed, const InstalledVersion& offered, bool repair) {
  if (repair) return false;
  return ivninstall::IsOlderRelease(installed.version, installed.build, offered.version, offered.build);
}

int makeExecutable(const std::string& path) {
  struct stat st;
  if (int rc = ::stat(path.c_str(), &st); rc != 0) return rc;
  if (st.st_mode & S_IXUSR) return 0;
  // The mask drops the file-type bits that st_mode also carries: 0100644 becomes 0644, and the OR
  // makes it 0755.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | 0111);
}

// status and selection should arrive fresh, because bytesToFetch, bytesToWrite and the tier and
// voice lists are only added to here. On success the state still says checking, and the caller
// moves it on.
bool planPatch(const std::string& origin, const std::string& installDir, const std::string& publicKeyPem, bool repair,
               PatchStatus& status, ivninstall::Manifest& manifest, std::vector<ivninstall::TreeEntry>& downloads,
               const PatchProgress& progress, const std::atomic<bool>* cancel, int* notAccepted,
               std::map<std::string, patchcache::Entry>* freshCache, const PatchChoice* choice,
               installsel::Selection& selection) {
  const std::string name = ivninstall::kManifestName;
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  int notAcceptedLocal = 1;
  if (notAccepted == nullptr) notAccepted = &notAcceptedLocal;
  *notAccepted = 1;
  status.state = kPatchChecking;
  progress(status);

  // --- Manifest ---
  std::string body, sig;
  const std::string manifestRel = std::string(ivninstall::kManifestFolder) + name;
  const bool fetched =
      patchGet(origin, manifestRel, body, kManifestTimeoutMs, cancel, nullptr, -1) &&
      patchGet(origin, manifestRel + ivninstall::kSignatureSuffix, sig, kManifestTimeoutMs, cancel, nullptr, -1);
  if (!fetched) return fail(status, progress, cancelled() ? kPatchCancelled : kPatchUnreachable);
  // The signature covers the raw body bytes, so it is checked before ParseManifest reads them; a
  // body that fails never reaches the parser.
  if (!verifyManifestSignature(publicKeyPem.data(), publicKeyPem.size(), body.data(), body.size(), sig.data(),
                               sig.size()))
    return fail(status, progress, kPatchBadSignature);
  std::string msg;
  if (!ivninstall::ParseManifest(body, manifest, &msg)) {
    logStamped("[patcher] " + name + " refused: " + msg);
    return fail(status, progress, kPatchMalformed);
  }
  // A manifest without a platform counts as linux, so this macos build refuses it as malformed.
  const std::string platform = manifest.platform.empty() ? "linux" : manifest.platform;
  if (platform != kPlatform) {
    logStamped("[patcher] " + name + " is for platform " + platform + ", this launcher is " + kPlatform);
    return fail(status, progress, kPatchMalformed);
  }
  // Has to come before the file pass, which joins each entry's path to installDir and then stats,
  // hashes and may chmod the result.
  if (!checkManifestPaths(manifest, &msg)) {
    logStamped("[patcher] " + name + " refused: " + msg);
    return fail(status, progress, kPatchUnsafePath);
  }

  InstalledVersion installed;
  std::string versionFile;
  // A missing or unparsable version file leaves a default InstalledVersion; the assignment also
  // drops anything a failed parse had filled in.
  if (!readText(installDir + "/" + kPatchVersionFile, versionFile) || !parseVersionFile(versionFile, installed))
    installed = InstalledVersion();
  const InstalledVersion offered{manifest.clientVersion, manifest.buildId};
  *notAccepted = isRefusedRollback(installed, offered, repair) ? 1 : 0;
  // From here on the caller sees 0 in *notAccepted, even if a later cancel makes the plan fail.
  if (*notAccepted) {
    logStamped("[patcher] ROLLBACK REFUSED: " + name + " offers client " + versionText(offered) +
               ", older than the installed " + versionText(installed) +
               " - nothing changed on disk; Repair installs it anyway");
    status.installedVersion = installed.version;
    return fail(status, progress, kPatchRollback);
  }
  if (repair && ivninstall::IsOlderRelease(installed.version, installed.build, offered.version, offered.build))
    logStamped("[patcher] repair: going back from " + versionText(installed) + " to " + versionText(offered));
  status.offeredVersion = manifest.clientVersion;
  status.minLauncherVersion = manifest.minLauncherVersion;
  logStamped("[patcher] " + name + " client=" + manifest.clientVersion + " minLauncher=" +
             manifest.minLauncherVersion + " files=" + std::to_string(manifest.tree.size()));

  // --- Selection ---
  const std::string uiLang = defaultUiLanguage();
  const InstallOptions stored = readInstallOptions(installDir);
  std::set<std::string> treeTiers;
  for (const ivninstall::TreeEntry& e : manifest.tree) {
    std::string t = tierOfComponent(e.component);
    if (!t.empty()) treeTiers.insert(std::move(t));
  }
  std::vector<std::string> offeredTiers;
  // Walking DesktopTiers gives offeredTiers its order, which front() and status.tiers below depend
  // on. A tier it does not name is not offered, and the file pass downloads none of its files.
  for (const std::string& t : installsel::DesktopTiers()) {
    if (treeTiers.count(t)) offeredTiers.push_back(t);
  }
  selection.hasTiers = !offeredTiers.empty();

  std::vector<std::string> langs;
  // The first source that applies wins: this run's choice, the stored options, then the languages
  // of the packs already on disk. The flag is tested rather than the list, so an explicitly empty
  // choice is not replaced by the stored one.
  if (choice != nullptr && choice->voiceLangsChosen) {
    langs = choice->voiceLangs;
  } else if (!stored.voiceLangs.empty()) {
    langs = stored.voiceLangs;
  } else {
    std::vector<std::string> packs;
    for (const std::string& f : listFolderFiles(installDir + "/Bin/packs")) packs.push_back("Bin/packs/" + f);
    langs = voicePackLanguages(packs);
  }
  langs = addUiVoiceLanguage(langs, uiLang);

  std::string tier = choice != nullptr && !choice->tier.empty() ? choice->tier : stored.tier;
  // A tier this release does not offer is dropped as if none had been named, which also sets
  // tierNotChosen. The plan then goes on with kDefaultTier, or with the first offered tier when
  // the default is not among them.
  if (!tier.empty() && !contains(offeredTiers, tier)) tier.clear();
  status.tierNotChosen = tier.empty() && selection.hasTiers;
  if (tier.empty() && selection.hasTiers)
    tier = contains(offeredTiers, installsel::kDefaultTier) ? installsel::kDefaultTier : offeredTiers.front();
  selection.tier = tier;
  selection.voiceEnabled = true;
  selection.voiceLangs = langs;
  status.tier = tier;

  // --- File pass ---
  HashCache cache;
  readHashCache(cache, installDir);
  const std::string uiVoice = voiceLanguageForUi(uiLang.empty() ? "en" : uiLang);
  status.treeBytes = 0;
  for (const ivninstall::TreeEntry& e : manifest.tree) status.treeBytes += e.size;
  status.bytesChecked = 0;
  progress(status);
  auto lastReport = std::chrono::steady_clock::now();

  int64_t unwantedBytes = 0;
  GroupTotals untiered;
  std::map<std::string, GroupTotals> tierTotals;
  std::map<std::string, PatchVoice> voices;
  for (const ivninstall::TreeEntry& e : manifest.tree) {
    if (cancelled()) return fail(status, progress, kPatchCancelled);
    // The download figure falls back to size when zsize is below 1: size 100 with zsize 40 adds
    // 40, with zsize 0 it adds 100.
    const int64_t dl = e.zsize >= 1 ? e.zsize : e.size;
    const std::string t = tierOfComponent(e.component);
    const std::string full = installDir + "/" + e.path;
    struct stat st;
    const bool present = ::stat(full.c_str(), &st) == 0;
    const int64_t onDisk = present ? int64_t(st.st_size) : 0;
    const std::string lang = clientpacks::LanguagePakLanguage(e.path);

    bool needs = true;
    // needs stays true for an absent file or one of another size, without reading it. Only a size
    // match leads on to the hash comparison.
    if (present && ::stat(full.c_str(), &st) == 0 && int64_t(st.st_size) == e.size) {
      const int64_t mtime = int64_t(st.st_mtime);
      // Repair ignores the cache, so each file of the right size is read and hashed again.
      // Otherwise a record with the same size and mtime stands in for reading the file.
      auto cached = repair ? cache.end() : cache.find(e.path);
      if (cached != cache.end() && cached->second.size == e.size && cached->second.mtime == mtime) {
        needs = cached->second.sha256 != e.sha256;
      } else {
        const std::string h = sha256File(full.c_str());
        // The hash is kept only if size and mtime are the same after hashing as before; a file
        // written to meanwhile could otherwise be recorded under a hash it no longer has. An empty
        // hash is not recorded either.
        if (freshCache != nullptr && !h.empty() && ::stat(full.c_str(), &st) == 0 && int64_t(st.st_size) == e.size &&
            int64_t(st.st_mtime) == mtime)
          (*freshCache)[e.path] = patchcache::Entry{h, e.size, mtime};
        needs = h != e.sha256;
      }
    }
    const bool early = patchprune::IsEarlyDeletable(e.path);

    // Voice figures are taken before the selection filter, so languages this install does not keep
    // get their sizes too.
    if (!lang.empty() && t.empty()) {
      PatchVoice& v = voices[lang];
      v.code = lang;
      v.totalBytes += e.size;
      v.selected = contains(langs, lang);
      v.locked = lang == uiVoice;
      if (needs) {
        v.downloadBytes += dl;
        v.writeBytes += e.size;
        // An outdated copy counts as occupied only if it cannot be removed ahead of the download;
        // a current copy counts as both kept and occupied.
        if (present && !early) v.occupiedBytes += onDisk;
      } else if (present) {
        v.keptBytes += onDisk;
        v.occupiedBytes += onDisk;
      }
    }
    // Only untiered entries are dropped here; tiered ones must be measured first and are sorted
    // out further down. bytesChecked still advances, so that the count reaches treeBytes.
    if (t.empty() && !isWantedBySelection(e.path, e.component, selection)) {
      if (present) {
        selection.notKept.push_back(e.path);
        unwantedBytes += onDisk;
      }
      status.bytesChecked += e.size;
      continue;
    }
    status.bytesChecked += e.size;
    const auto now = std::chrono::steady_clock::now();
    // At least 100 ms lie between two reports from this loop, since the comparison is strict:
    // 99999999 ns is not enough, 100000000 ns is.
    if (now - lastReport > std::chrono::nanoseconds(99999999)) {
      progress(status);
      lastReport = now;
    }

    GroupTotals& g = t.empty() ? untiered : tierTotals[t];
    g.totalBytes += e.size;
    if (present) {
      g.presentBytes += onDisk;
      if (early) g.presentEarlyBytes += onDisk;
    }
    if (needs) {
      g.writeBytes += e.size;
      g.downloadBytes += dl;
      if (present) {
        g.replacedBytes += onDisk;
        if (early) g.replacedEarlyBytes += onDisk;
      }
    }
    // Must follow the totals above, which the figures for each offered tier are built from.
    // Another tier's file is counted in its group and listed for removal if present, but not
    // downloaded.
    if (!t.empty() && t != tier) {
      if (present) selection.notKept.push_back(e.path);
      continue;
    }
    if (needs) {
      downloads.push_back(e);
      status.bytesToFetch += dl;
      status.bytesToWrite += e.size;
      if (present) selection.replaced.push_back(e.path);
    } else if (e.exec) {
      // A current file is not downloaded again, so this is where a lost execute bit comes back; a
      // failure here is ignored.
      makeExecutable(full);
    }
  }

  // --- Figures ---
  std::set<std::string> keep;
  // All tiers and languages count as shipped, so another tier's file is not stale. It is already
  // in notKept, and its bytes are not counted twice.
  for (const ivninstall::TreeEntry& e : manifest.tree) keep.insert(e.path);
  int64_t staleBytes = 0;
  for (const std::string& s : pruneScan(installDir, keep)) {
    struct stat st;
    if (::stat((installDir + "/" + s).c_str(), &st) != 0) continue;
    selection.stale.push_back(s);
    staleBytes += st.st_size;
  }
  // Offered only while no tier is stored, and only if untiered files or stale ones would free
  // something early.
  status.canRemoveOldFirst =
      selection.hasTiers && stored.tier.empty() && (untiered.presentEarlyBytes > 0 || staleBytes > 0);

  const auto totalsOf = [&](const std::string& t) {
    auto it = tierTotals.find(t);
    return it != tierTotals.end() ? it->second : GroupTotals();
  };
  const auto presentOfOthers = [&](const std::string& x) {
    int64_t sum = 0;
    for (const std::string& other : offeredTiers) {
      if (other != x) sum += totalsOf(other).presentBytes;
    }
    return sum;
  };
  const int64_t extra = unwantedBytes + staleBytes;
  for (const std::string& x : offeredTiers) {
    const GroupTotals a = totalsOf(x);
    const int64_t other = presentOfOthers(x);
    PatchTier r;
    r.name = x;
    r.writeBytes = a.writeBytes + untiered.writeBytes;
    // Adds up the other tiers' files, what goes whichever tier is picked, and the old copies being
    // replaced. With 30 in other tiers, 5 extra, 8 untiered replaced and 20 of this tier replaced,
    // freedBytes is 63. If 6 of the 8 and all of the 20 are early-deletable, earlyFreedBytes is
    // 61.
    r.freedBytes = other + extra + untiered.replacedBytes + a.replacedBytes;
    r.downloadBytes = a.downloadBytes + untiered.downloadBytes;
    r.totalBytes = a.totalBytes + untiered.totalBytes;
    r.earlyFreedBytes = other + extra + untiered.replacedEarlyBytes + a.replacedEarlyBytes;
    status.tiers.push_back(r);
  }
  const GroupTotals chosen = selection.hasTiers ? totalsOf(tier) : GroupTotals();
  const int64_t otherThanChosen = selection.hasTiers ? presentOfOthers(tier) : 0;
  selection.freedBytes = untiered.replacedBytes + extra + chosen.replacedBytes + otherThanChosen;
  selection.earlyFreedBytes = untiered.replacedEarlyBytes + extra + chosen.replacedEarlyBytes + otherThanChosen;
  if (!selection.hasTiers) {
    // Filled by position, so the values must stay in the member order of PatchTier. The name is
    // empty here, since there is no offered tier to settle on.
    status.currentTier = PatchTier{tier,
                                   untiered.writeBytes,
                                   selection.freedBytes,
                                   untiered.downloadBytes,
                                   untiered.totalBytes,
                                   selection.earlyFreedBytes};
  }
  for (auto& [code, v] : voices) status.voices.push_back(v);

  status.freeBytes = freeDiskBytes(installDir);
  const std::string fakeFree = patchTestSwitch(kPatchFreeBytes);
  if (!fakeFree.empty()) {
    // Text without a leading number reads as 0, which means a full disk and not an unknown size.
    status.freeBytes = std::atoll(fakeFree.c_str());
    logStamped("[patcher] TEST: free space reported as " + std::to_string(status.freeBytes) +
               " B (IVN_PATCH_FREE_BYTES)");
  }
  status.filesToFetch = int32_t(downloads.size());
  progress(status);
  logStamped("[patcher] selection: tier " + (tier.empty() ? std::string("(none: no tiers)") : tier) +
             (status.tierNotChosen ? " (not chosen yet)" : "") + ", voice languages " + joinComma(langs) + ", " +
             std::to_string(selection.notKept.size()) + " file(s) not kept on disk, " +
             std::to_string(selection.stale.size()) + " stale pak(s); free " + std::to_string(status.freeBytes) +
             " B");
  return true;
}

}  // namespace ivn
