/*
 * Records old file copies in a text list, one path per line, and later deletes them. Cleaning
 * reads the list, sorts each line by where it really lies, unlinks what is inside the install and
 * writes back the lines that could not be settled. One mutex covers appending and cleaning, so a
 * path added by another thread is not lost between the read and the rewrite.
 */
#include "launcher/install/aside_list.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "launcher/common/regular_file.h"
#include "launcher/install/install_state.h"
#include "launcher/install/manifest.h"
#include "launcher/install/patch_log.h"

namespace ivn {

namespace {

std::mutex gAsideLock;

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// An empty result means the path does not resolve; placeOf relies on that.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// lstat does not follow links, so a dangling link still counts as present.
bool gone(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0;
}

// The part of path below dir must be plain segments: no "", "." or "..".
bool plainBelow(const std::string& dir, const std::string& path) {
  if (!isPathWithin(dir, path)) return false;
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (path.size() <= d.size() + 1) return false;  // the folder itself
  std::string_view rest(path);
  // Skips the folder and its slash: "/a/b/c" below "/a/b" leaves "c". The root folder already ends
  // in the slash, so only its own length is skipped.
  rest.remove_prefix(d.back() == '/' ? d.size() : d.size() + 1);
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

enum class Place { Inside, Outside, Unknown };

// Inside the install: lexically below it (as given or resolved), and the
// folder that holds the entry resolves below the resolved install, so a
// linked folder cannot lead a delete elsewhere.
Place placeOf(const std::string& installDir, const std::string& realInstall, const std::string& line) {
  // The list may hold the install path as given or resolved, so a match with either spelling is
  // enough.
  if (!plainBelow(installDir, line) && (realInstall.empty() || !plainBelow(realInstall, line))) return Place::Outside;
  if (realInstall.empty()) return Place::Unknown;
  // Only the holding folder is resolved, not the entry, because unlink removes a link itself and
  // not its target.
  const std::string parent = line.substr(0, line.rfind('/'));
  const std::string realParent = resolved(parent.empty() ? "/" : parent);
  if (realParent.empty()) return Place::Unknown;
  return isPathWithin(realInstall, realParent) ? Place::Inside : Place::Outside;
}

}  // namespace

bool appendAsidePath(const std::string& installDir, const std::string& fullPath) {
  // A newline in the path would split it into two entries.
  if (fullPath.find('\n') != std::string::npos) return false;
  std::lock_guard<std::mutex> hold(gAsideLock);
  std::unique_ptr<FILE, FileClose> f(std::fopen((installDir + "/" + kPatchAsideFile).c_str(), "ab"));
  if (!f) return false;
  const std::string line = fullPath + "\n";
  // Flushing here brings a late write error into the result; the closer discards what fclose
  // returns.
  return std::fwrite(line.data(), 1, line.size(), f.get()) == line.size() && std::fflush(f.get()) == 0;
}

AsideCleanup cleanAsideList(const std::string& installDir) {
  AsideCleanup result;
  std::lock_guard<std::mutex> hold(gAsideLock);
  const std::string listPath = installDir + "/" + kPatchAsideFile;
  std::vector<std::string> keep;
  {
    // The inner block closes the list before it is removed or rewritten below.
    std::unique_ptr<FILE, FileClose> f(openRegularStream(listPath));
    if (!f) return result;
    const std::string realInstall = resolved(installDir);
    char buf[8192];
    while (std::fgets(buf, sizeof buf, f.get()) != nullptr) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      // Lines without the marker, blank ones included, are dropped without being counted.
      if (line.find(".old-") == std::string::npos) continue;
      const Place place = placeOf(installDir, realInstall, line);
      if (place == Place::Outside) {
        patchLog("[patcher] set-aside entry outside the install ignored: " + line);
        ++result.ignored;
        continue;
      }
      // Unknown: the holding folder does not resolve (usually gone, and the
      // copy with it) or the install itself does not; nothing is deleted then.
      if (place == Place::Inside) ::unlink(line.c_str());
      // What counts is that the entry is gone, not that unlink succeeded, so a path listed twice
      // is counted as removed twice. If the install itself does not resolve, the line is kept even
      // when nothing is found there.
      const bool removed = (place == Place::Inside || !realInstall.empty()) && gone(line);
      if (removed) {
        ++result.removed;
        continue;
      }
      keep.push_back(line);
      ++result.kept;
    }
  }
  if (keep.empty()) {
    ::unlink(listPath.c_str());
  } else if (std::unique_ptr<FILE, FileClose> out(std::fopen(listPath.c_str(), "wb")); out) {
    for (const std::string& line : keep) std::fprintf(out.get(), "%s\n", line.c_str());
  }
  if (result.removed != 0 || result.kept != 0) {
    patchLog("[patcher] replaced files cleaned up: " + std::to_string(result.removed) + " removed, " +
             std::to_string(result.kept) + " still in use");
  }
  return result;
}

}  // namespace ivn
