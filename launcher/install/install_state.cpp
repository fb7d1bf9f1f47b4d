// Install state files.
//   --- Hash cache ---  --- Version file ---  --- Options ---  --- Marker ---  --- Writing ---
#include "launcher/install/install_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "launcher/common/regular_file.h"
#include "launcher/install/tier_lists.h"

namespace ivn {

namespace {

// Lets unique_ptr close the stream on each way out of a reader.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string inInstall(const std::string& installDir, const char* name) { return installDir + "/" + name; }

// Reads a whole file in 64 KiB chunks; false leaves out unchanged.
bool readFileBytes(const std::string& path, std::string& out) {
  std::unique_ptr<FILE, FileClose> f(openRegularStream(path));
  if (!f) return false;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, f.get());
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  out.swap(bytes);
  return true;
}

// Splits at line feeds; the text after the last one is a line too.
template <typename Fn>
void forEachLine(const std::string& text, Fn&& fn) {
  // "a=1\nb=2\n" gives three calls, with "a=1", "b=2" and "", and an empty text gives one call
  // with "", so callbacks must cope with empty lines.
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    fn(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) return;
    start = lf + 1;
  }
}

// strchr also matches the terminator of chars, so trailing NUL bytes are stripped too.
void stripTrailing(std::string& s, const char* chars) {
  while (!s.empty() && std::strchr(chars, s.back()) != nullptr) s.pop_back();
}

// A name from either the desktop or the Android list will do.
bool isKnownTier(const std::string& name) {
  for (const std::string& t : installsel::DesktopTiers()) {
    if (t == name) return true;
  }
  for (const std::string& t : installsel::AndroidTiers()) {
    if (t == name) return true;
  }
  return false;
}

// One ".ivn-patch-state" line: "<hash> <size> <mtime> <path>", the path being
// the rest of the line, spaces included.
void parseCacheLine(const char* line, HashCache& cache) {
  char token[128];
  long long size = 0, mtime = 0;
  int offset = -1;
  // %n does not add to sscanf's count, so offset starts at -1 to show whether it was reached. In
  // "ab12 10 99 data/a b.pak" it becomes 11, where the path begins; the blank before %n skips the
  // separator.
  if (std::sscanf(line, "%127s %lld %lld %n", token, &size, &mtime, &offset) < 3 || offset <= 0) return;
  std::string path(line + offset);
  stripTrailing(path, "\r\n");
  if (path.empty()) return;
  // When a path occurs twice, the later line wins.
  cache[path] = patchcache::Entry{token, size, mtime};
}

}  // namespace

// --- Hash cache ---

void readHashCache(HashCache& cache, const std::string& installDir) {
  cache.clear();
  std::unique_ptr<FILE, FileClose> f(openRegularStream(inInstall(installDir, kPatchStateFile)));
  if (!f) return;
  // A line longer than the buffer arrives in pieces, each taken as a line.
  // Such paths are far beyond PATH_MAX, so no piece can name a real file.
  char line[8192];
  while (std::fgets(line, sizeof line, f.get()) != nullptr) parseCacheLine(line, cache);
}

// Writes the line form parseCacheLine reads; the path goes last because it may contain spaces.
std::string formatHashCache(const HashCache& cache) {
  std::string out;
  for (const auto& [path, e] : cache) {
    out += e.sha256;
    out += ' ';
    out += std::to_string(e.size);
    out += ' ';
    out += std::to_string(e.mtime);
    out += ' ';
    out += path;
    out += '\n';
  }
  return out;
}

// --- Version file ---

bool parseVersionFile(const std::string& text, InstalledVersion& out) {
  // Clearing first keeps values of an earlier parse from surviving in out.
  out = InstalledVersion();
  forEachLine(text, [&](std::string line) {
    stripTrailing(line, "\r\n");
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq);
    // Only the first '=' separates, so a value may contain more of them; a repeated key takes its
    // last value.
    if (key == "version") out.version = line.substr(eq + 1);
    if (key == "build") out.build = line.substr(eq + 1);
  });
  // The build may be missing, the version may not.
  return !out.version.empty();
}

// The leading '#' line is skipped when parseVersionFile reads this text back.
std::string formatVersionFile(const InstalledVersion& v) {
  return "# what the launcher last installed (audit OPS-12: an older manifest is refused outside Repair)\nversion=" +
         v.version + "\nbuild=" + v.build + "\n";
}

// --- Options ---

InstallOptions readInstallOptions(const std::string& installDir) {
  std::string text;
  if (!readFileBytes(inInstall(installDir, kInstallOptionsFile), text)) return InstallOptions();
  return parseInstallOptions(text);
}

InstallOptions parseInstallOptions(const std::string& text) {
  InstallOptions o;
  forEachLine(text, [&](std::string line) {
    // Trailing spaces go as well, since the tier name must match a list entry exactly.
    stripTrailing(line, "\r ");
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // An unlisted name is stored as an empty tier, even over a valid earlier line.
    if (key == "tier") o.tier = isKnownTier(value) ? value : std::string();
    if (key == "voicelangs") o.voiceLangs = parseVoiceLangs(value);
  });
  return o;
}

// " en, fr,,en,x_y" yields "en" and "fr": blanks around items are trimmed, the empty item and the
// repeat are dropped, and the underscore disqualifies the last one. Order of first appearance is
// kept, and comparison is case-sensitive, so "EN" and "en" would both stay.
std::vector<std::string> parseVoiceLangs(const std::string& value) {
  std::vector<std::string> langs;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    stripTrailing(item, "\t\n\r ");
    const size_t lead = item.find_first_not_of(" \t");
    item.erase(0, lead == std::string::npos ? item.size() : lead);
    // An item passes with 1 to 16 characters, all ASCII letters, digits or '-'; one bad character
    // drops that item, not the whole list.
    bool ok = !item.empty() && item.size() <= 16;
    for (size_t i = 0; ok && i < item.size(); ++i) {
      const char c = item[i];
      ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    }
    bool seen = false;
    for (const std::string& l : langs) seen = seen || l == item;
    if (ok && !seen) langs.push_back(item);
    if (comma == std::string::npos) return langs;
    start = comma + 1;
  }
}

// Both keys are written even when empty, and parseInstallOptions reads them back as an empty tier
// and an empty list.
std::string formatInstallOptions(const InstallOptions& o) {
  std::string langs;
  for (size_t i = 0; i < o.voiceLangs.size(); ++i) {
    if (i != 0) langs += ',';
    langs += o.voiceLangs[i];
  }
  return "# the launcher's download choices (docs/download-size-design.md); Downloads in the launcher changes them\ntier=" +
         o.tier + "\nvoicelangs=" + langs + "\n";
}

// --- Marker ---

bool IsInstallComplete(const std::string& installDir) {
  std::string path = installDir;
  if (path.empty() || path.back() != '/') path += '/';
  path += kPatchIncompleteDir;
  struct stat st;
  errno = 0;
  // lstat does not follow links, so anything under the marker's name, even a dangling link, means
  // unfinished.
  if (::lstat(path.c_str(), &st) == 0) return false;
  // Only ENOENT counts as absence; another error, such as denied access, reports the install as
  // incomplete.
  return errno == ENOENT;
}

// --- Writing ---

bool writeInstallFile(const std::string& path, const std::string& text) {
  // The text goes to a sibling file first, because a rename within one folder replaces the target
  // in one step and readers see the old or the new content. A leftover sibling is unlinked first,
  // so fopen starts a new file rather than reusing it.
  const std::string part = path + ".part";
  ::unlink(part.c_str());
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before "&& ok" so that it runs even after a failed step; with fclose this is
  // what releases the stream.
  ok = std::fflush(f) == 0 && ok;
  // Syncing before the rename keeps a crash from leaving the final name on data that never reached
  // the disk.
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // On failure the target keeps its former content and only the sibling is removed.
  if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
  ::unlink(part.c_str());
  return false;
}

}  // namespace ivn
