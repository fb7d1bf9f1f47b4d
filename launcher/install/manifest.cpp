// Patch manifest.
//   --- Parsing ---     document to Manifest
//   --- Validation ---  structure, hashes, components, safe paths
//   --- Path rules ---  names the patcher keeps for itself, bundles, characters
#include "launcher/install/manifest.h"

#include <cmath>
#include <cstring>
#include <set>

#include "launcher/web/json.h"

namespace ivninstall {

namespace {

void setError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// Changes only the bytes A to Z, independent of the locale; bytes of multi-byte UTF-8 characters
// pass through as they are.
std::string foldAscii(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Both bounds are tested before a caller casts to int64_t, so the cast cannot overflow. NaN fails
// the comparisons, 1.5 fails the trunc test, and 4294967296 itself still passes; a double holds
// whole numbers of that range exactly.
bool isIntegralSize(double v, double lowest) { return v >= lowest && v <= static_cast<double>(kMaxEntrySize) && v == std::trunc(v); }

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Empty passes, because an entry need not belong to a component. Otherwise a name has 1 to 32
// characters and starts with a letter: "voice-en_2" passes, "2voice" and "Voice" do not.
bool isValidComponent(const std::string& c) {
  if (c.empty()) return true;
  if (c.size() > 32 || c[0] < 'a' || c[0] > 'z') return false;
  for (char ch : c) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// --- Parsing ---

bool ParseManifest(const std::string& text, Manifest& out, std::string* error) {
  // Clearing first keeps fields of an earlier parse from surviving into this one.
  out = Manifest();
  ivn::JsonValue root;
  std::string fault;
  if (!ivn::JsonParse(text, root, &fault)) {
    setError(error, "manifest is not JSON: " + fault);
    return false;
  }
  if (root.kind != ivn::JsonValue::Object) {
    setError(error, "manifest is not an object");
    return false;
  }
  // The fallback -1 differs from 1, so a version that cannot be read as a number is refused like a
  // wrong one.
  if (root.get("schemaVersion").intOr(-1) != 1) {
    setError(error, "unsupported manifest schemaVersion");
    return false;
  }
  // Absent strings become empty here without an error. ValidateManifest later refuses an empty
  // buildId; it does not look at the other three.
  out.buildId = root.get("buildId").stringOr("");
  out.clientVersion = root.get("clientVersion").stringOr("");
  out.minLauncherVersion = root.get("minLauncherVersion").stringOr("");
  out.platform = root.get("platform").stringOr("");

  const ivn::JsonValue& tree = root.get("tree");
  if (tree.kind != ivn::JsonValue::Array) {
    setError(error, "manifest has no tree");
    return false;
  }
  out.tree.reserve(tree.size());
  for (size_t i = 0; i < tree.size(); ++i) {
    const ivn::JsonValue& e = tree.at(i);
    if (e.kind != ivn::JsonValue::Object) {
      setError(error, "tree entry is not an object");
      return false;
    }
    TreeEntry entry;
    // An empty path or hash is not reported at this point; ValidateManifest refuses both, while an
    // empty component is legal.
    entry.path = e.get("path").stringOr("");
    entry.sha256 = e.get("sha256").stringOr("");
    entry.component = e.get("component").stringOr("");
    entry.exec = e.get("exec").boolOr(false);
    const ivn::JsonValue& size = e.get("size");
    // The size has no default: 0 is the legal size of an empty file, so a missing one could not be
    // told from it later.
    if (size.kind != ivn::JsonValue::Number) {
      setError(error, "tree entry " + entry.path + " has no size");
      return false;
    }
    if (!isIntegralSize(size.number, 0)) {
      setError(error, "tree entry " + entry.path + " has a bad size");
      return false;
    }
    entry.size = static_cast<int64_t>(size.number);
    const ivn::JsonValue& zsize = e.get("zsize");
    // Optional, unlike size. A missing or non-numeric zsize leaves 0, which stands for a plain
    // object; a written 0 is refused by the lower bound 1, so the two cases cannot be mixed up.
    if (zsize.kind == ivn::JsonValue::Number) {
      if (!isIntegralSize(zsize.number, 1)) {
        setError(error, "tree entry " + entry.path + " has a bad zsize");
        return false;
      }
      entry.zsize = static_cast<int64_t>(zsize.number);
    }
    out.tree.push_back(std::move(entry));
  }
  return true;
}

// --- Validation ---

bool IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() > 1 && path[1] == ':') return false;
  size_t start = 0;
  // Each turn checks one segment between slashes. "a//b" fails on its empty middle segment, "a/"
  // on the empty one after the last slash, and "data/../x" on its second. Names that merely
  // contain dots, such as "a..b", pass.
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string_view seg(path.data() + start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    // Windows treats a backslash as a separator, and a NUL would end the path early once it is
    // passed as a C string, so the name opened would differ from the one checked.
    if (seg.find('\\') != std::string_view::npos || seg.find('\0') != std::string_view::npos) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Stops at the first fault in tree order, so error names a single entry. It accepts a Manifest
// from any source and does not count on ParseManifest having run.
bool ValidateManifest(const Manifest& m, std::string* error) {
  if (m.tree.empty()) {
    setError(error, "manifest has an empty tree");
    return false;
  }
  if (m.buildId.empty()) {
    setError(error, "manifest has no buildId");
    return false;
  }
  std::set<std::string> seen;
  for (const TreeEntry& e : m.tree) {
    if (!IsSafeRelativePath(e.path)) {
      setError(error, "unsafe path in manifest: " + e.path);
      return false;
    }
    // Duplicates are found on the folded path because macOS volumes ignore case by default:
    // "Data/a.bin" and "data/A.bin" would be one file on disk with two expected hashes.
    const std::string folded = foldAscii(e.path);
    if (!seen.insert(folded).second) {
      setError(error, "duplicate path in manifest: " + e.path);
      return false;
    }
    // The length is settled first, then the loop ends at the first bad digit. Upper-case digits
    // are refused because hexOf writes lower case and a plain string comparison would never match
    // them.
    bool hexOk = e.sha256.size() == 64;
    for (size_t i = 0; hexOk && i < e.sha256.size(); ++i) hexOk = isLowerHex(e.sha256[i]);
    if (!hexOk) {
      setError(error, "bad sha256 for " + e.path);
      return false;
    }
    if (e.size > kMaxEntrySize) {
      setError(error, "bad size for " + e.path);
      return false;
    }
    if (!isValidComponent(e.component)) {
      setError(error, "bad component for " + e.path);
      return false;
    }
    // Without a slash find gives npos and substr takes the whole path, so a plain file of that
    // name is caught as well as a folder. Being folded, ".IVN-Install/x" gives ".ivn-install".
    const std::string top = folded.substr(0, folded.find('/'));
    if (top == ".ivn-install" || top == ".ivn-patch-lock") {
      setError(error, "manifest writes into .ivn-install/: " + e.path);
      return false;
    }
  }
  return true;
}

}  // namespace ivninstall

namespace ivn {

// --- Path rules ---

namespace {

// The install's own state files (see install_state.h); no game file may take
// their names or live below them.
constexpr const char* kReservedNames[] = {
    ".ivn-patch-state", ".ivn-patch-aside", ".ivn-patch-version", ".ivn-patch-incomplete",
    ".ivn-patch-lock",  ".ivn-install-options", ".ivn-patch-apps",
};

// Expects a path already in lower case. The name must end the path or be followed by a slash:
// ".ivn-patch-state" and ".ivn-patch-state/x" match, ".ivn-patch-states" does not. compare
// shortens its range for a shorter path, which then simply differs.
bool startsWithReserved(const std::string& lower) {
  for (const char* name : kReservedNames) {
    const size_t n = std::strlen(name);
    if (lower.compare(0, n, name) != 0) continue;
    if (lower.size() == n || lower[n] == '/') return true;
  }
  return false;
}

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not read as negative and
// caught by the first test. Control bytes matter because the hash cache holds one entry per line:
// a newline in a path would split its entry.
bool hasUnsafeByte(const std::string& path) {
  for (unsigned char c : path) {
    if (c <= 0x1F || c == ':' || c == 0x7F) return true;
  }
  return false;
}

// Looks at the last character of each segment: "a./b" and "a /b" are caught, ".a/b.c" is not.
bool hasSegmentEndingInDotOrSpace(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const bool segmentEnd = i + 1 == path.size() || path[i + 1] == '/';
    if (segmentEnd && (path[i] == '.' || path[i] == ' ')) return true;
  }
  return false;
}

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

bool checkManifestPaths(const ivninstall::Manifest& m, std::string* error) {
  // Must come first: the rules below assume a relative path without empty or dot segments.
  if (!ivninstall::ValidateManifest(m, error)) return false;
  for (const ivninstall::TreeEntry& e : m.tree) {
    std::string lower = e.path;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (startsWithReserved(lower)) return fail(error, "manifest writes the patcher's own " + e.path);
    // The first test finds a bundle folder at any depth, as in "tools/Foo.app/Contents/x"; the
    // second finds a path whose last segment is itself the bundle name.
    if (lower.find(".app/") != std::string::npos || endsWith(lower, ".app")) {
      return fail(error, "manifest writes into an application bundle: " + e.path);
    }
    // State files are written through a ".part" neighbour. startsWithReserved lets
    // ".ivn-patch-state.part" pass, since a dot follows the name, so this rule has to catch it.
    if (endsWith(lower, ".part")) return fail(error, "manifest path ends in .part: " + e.path);
    if (hasUnsafeByte(e.path)) return fail(error, "unsafe character in manifest path: " + e.path);
    if (hasSegmentEndingInDotOrSpace(e.path)) return fail(error, "path segment ends in '.' or ' ': " + e.path);
  }
  return true;
}

// The length is compared first because s.size() - n would wrap around for a string shorter than
// the suffix.
bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isPathWithin(const std::string& dir, const std::string& path) {
  if (dir.empty() || path.empty()) return false;
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (path == d) return true;
  if (path.compare(0, d.size(), d) != 0) return false;
  // A shared prefix is not enough: for dir "/games/ivn" the path "/games/ivn2/x" gets this far,
  // but the next character is '2', not a slash. After the trimming above, d still ends in a slash
  // only when it is "/", where the separator is already part of the prefix.
  return d.back() == '/' || (path.size() > d.size() && path[d.size()] == '/');
}

}  // namespace ivn
