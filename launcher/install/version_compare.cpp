#include "launcher/install/version_compare.h"

#include <string_view>

namespace ivninstall {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct ParsedVersion {
  std::vector<std::string> release;  // digits without leading zeros
  std::string_view tag;              // empty for a release
};

// Decimal digit runs compare as numbers of any length.
int compareDigits(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '0') a.remove_prefix(1);
  while (!b.empty() && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

ParsedVersion parse(std::string_view v) {
  ParsedVersion p;
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);  // "v1.3"
  p.release.emplace_back();
  size_t i = 0;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '.') {
      // A dot before anything but a digit, another dot or the end closes the
      // release part ("1.2.rc3"); else it opens a component, empty ones
      // counting as zero.
      if (i + 1 < v.size() && !isDigit(v[i + 1]) && v[i + 1] != '.') break;
      p.release.emplace_back();
      continue;
    }
    if (!isDigit(c)) break;
    std::string& last = p.release.back();
    if (c == '0' && last.empty()) continue;
    last.push_back(c);
  }
  // Only "-" opens a pre-release tag ("1.2-rc3"), which ends at "+build"
  // metadata. Any other suffix ("+5", "rc3", "b") is build information and
  // does not take part in the order.
  if (i < v.size() && v[i] == '-') {
    std::string_view tag = v.substr(i + 1);
    p.tag = tag.substr(0, tag.find('+'));
  }
  return p;
}

// Pre-release tags: runs of digits compare as numbers and sort before
// letters; other runs compare bytewise; a tag that is a prefix of another is
// the older one.
int compareTags(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const bool da = isDigit(a.front());
    const bool db = isDigit(b.front());
    if (da != db) return da ? -1 : 1;
    size_t ra = 0, rb = 0;
    while (ra < a.size() && isDigit(a[ra]) == da) ++ra;
    while (rb < b.size() && isDigit(b[rb]) == db) ++rb;
    int c = 0;
    if (da) {
      c = compareDigits(a.substr(0, ra), b.substr(0, rb));
    } else {
      const int raw = a.substr(0, ra).compare(b.substr(0, rb));
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
    a.remove_prefix(ra);
    b.remove_prefix(rb);
  }
  if (a.empty() && b.empty()) return 0;
  return a.empty() ? -1 : 1;
}

}  // namespace

std::vector<std::string> SplitVersion(const std::string& v) { return parse(v).release; }

int CompareVersions(const std::string& a, const std::string& b) {
  const ParsedVersion pa = parse(a);
  const ParsedVersion pb = parse(b);
  const size_t n = pa.release.size() > pb.release.size() ? pa.release.size() : pb.release.size();
  static const std::string kZero;
  for (size_t i = 0; i < n; ++i) {
    const std::string& ca = i < pa.release.size() ? pa.release[i] : kZero;
    const std::string& cb = i < pb.release.size() ? pb.release[i] : kZero;
    if (const int c = compareDigits(ca, cb); c != 0) return c;
  }
  if (pa.tag.empty() != pb.tag.empty()) return pa.tag.empty() ? 1 : -1;
  return compareTags(pa.tag, pb.tag);
}

bool VersionLess(const std::string& a, const std::string& b) { return CompareVersions(a, b) < 0; }

bool IsOlderRelease(const std::string& installedVersion, const std::string& installedBuild,
                    const std::string& offeredVersion, const std::string& offeredBuild) {
  if (installedVersion.empty()) return false;
  const int c = CompareVersions(offeredVersion, installedVersion);
  if (c != 0) return c < 0;
  if (installedBuild.empty() || offeredBuild.empty()) return false;
  return VersionLess(offeredBuild, installedBuild);
}

bool IsNewerVersion(const std::string& candidate, const std::string& current) {
  return CompareVersions(candidate, current) > 0;
}

}  // namespace ivninstall
