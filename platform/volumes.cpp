// Volumes from /proc/self/mountinfo; read-only state from statvfs.
#include "platform/volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace platform {
namespace {

// Kernel file systems that expose interfaces rather than hold files.
constexpr std::array<std::string_view, 22> PseudoTypes = {
    "proc",     "sysfs",     "cgroup",  "cgroup2",   "devpts",  "devtmpfs", "mqueue",   "debugfs",
    "tracefs",  "securityfs", "pstore", "bpf",       "autofs",  "configfs", "fusectl",  "hugetlbfs",
    "binfmt_misc", "nsfs",   "efivarfs", "rpc_pipefs", "selinuxfs", "ramfs"};

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    // An escape needs three more characters after the backslash: \040 gives (0 * 8 + 4) * 8 + 0 =
    // 32, a space. A shorter or non-octal sequence is copied as it stands.
    if (s[i] == '\\' && s.size() - i >= 4) {
      int v = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; k++) {
        char c = s[i + k];
        if (c < '0' || c > '7') octal = false;
        v = v * 8 + (c - '0');
      }
      if (octal) {
        out += char(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// "/dev/sda1" gives "sda1"; a source without a slash, such as "tmpfs", comes back whole.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Collects into found and hands the list over at the end; when the table can't be opened, volumes
// is left empty.
bool ListVolumes(std::vector<Volume>& volumes, int max_count) {
  volumes.clear();
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return false;
  std::vector<Volume> found;
  std::string line;
  while (std::getline(table, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount, options, word;
    if (!(fields >> id >> parent >> dev >> root >> mount >> options)) continue;
    // The number of optional fields varies, so words are skipped up to the lone dash. A line
    // without one leaves the stream failed and is dropped by the next check.
    while (fields >> word && word != "-") {}
    std::string type, source;
    if (!(fields >> type >> source)) continue;
    if (std::find(PseudoTypes.begin(), PseudoTypes.end(), type) != PseudoTypes.end()) continue;
    Volume v;
    // Decoded only after the line is split, since a decoded space would have cut the path in two;
    // statvfs needs the decoded form.
    v.path = Unescape(mount);
    source = Unescape(source);
    v.name = v.path == "/" ? LastComponent(source) : LastComponent(v.path);
    struct statvfs st;
    // When statvfs fails, the mount's own options decide; they start with ro or rw.
    v.read_only = statvfs(v.path.c_str(), &st) == 0 ? (st.f_flag & ST_RDONLY) != 0
                                                    : options.rfind("ro", 0) == 0;
    // A later mount on the same point hides the earlier one.
    auto same = std::find_if(found.begin(), found.end(), [&](const Volume& o) { return o.path == v.path; });
    // Erasing and appending gives the survivor the later mount's place in the order.
    if (same != found.end()) found.erase(same);
    found.push_back(v);
  }
  // Runs before the cut below, so the root survives a max_count of 1; being stable, it keeps the
  // others in mount order.
  std::stable_partition(found.begin(), found.end(), [](const Volume& v) { return v.path == "/"; });
  // A negative max_count counts as 0 and empties the list.
  if (int(found.size()) > max_count) found.resize(size_t(std::max(max_count, 0)));
  volumes = std::move(found);
  return true;
}

unsigned long long VolumeId(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  return static_cast<unsigned long long>(st.st_dev);
}

}  // namespace platform
