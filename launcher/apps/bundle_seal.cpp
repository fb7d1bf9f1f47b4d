// Map: walking a bundle | the list's text | checking a bundle
#include "launcher/apps/bundle_seal.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "launcher/apps/app_bundle.h"
#include "launcher/apps/link_paths.h"
#include "launcher/common/regular_file.h"
#include "launcher/install/manifest_signature.h"

namespace ivn {

namespace {

// A list of a few hundred thousand entries; a larger file is no seal of ours.
constexpr size_t MaxSealBytes = 64u << 20;

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice; a negative value, from a failed open, is left alone.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Lower case matters: parseLine() accepts no other hashes, and firstDifference() compares them as
// text. The byte 0x3a gives "3a".
std::string hexOf(const unsigned char* bytes, unsigned n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(size_t(n) * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

bool sha256Fd(int fd, std::string& hex) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  // One buffer per thread, kept between calls, so hashing many files neither allocates a megabyte
  // each time nor puts it on the stack.
  static thread_local std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt the read before any data arrives; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return false;
  hex = hexOf(digest, length);
  return true;
}

// --- Walking a bundle ---
struct Walk {
  std::vector<SealEntry>& entries;
  std::string* reason;

  bool fail(const std::string& why) {
    if (reason) *reason = why;
    return false;
  }

  bool folder(int dirFd, const std::string& prefix, int depth) {
    // The bundle's own folder is depth 0, so 64 levels below it pass and the 65th is refused. Each
    // open level holds two descriptors, the caller's and the copy made next.
    if (depth > SealMaxDepth) return fail(prefix + ": folders nested too deep");
    // fdopendir() takes over the descriptor it gets and closedir() closes it. The copy leaves
    // dirFd open for the lookups in entry().
    int copy = ::dup(dirFd);
    if (copy < 0) return fail(prefix + ": " + std::strerror(errno));
    struct CloseDir {
      void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(copy));
    if (!dir) {
      ::close(copy);
      return fail(prefix + ": " + std::strerror(errno));
    }
    for (dirent* e; (e = ::readdir(dir.get())) != nullptr;) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = prefix.empty() ? name : prefix + "/" + name;
      // The list cannot hold its own hash or that of its signature, so just these two files are
      // passed over. Anything else put into the seal folder is listed and shows up as added.
      if (path == SealListPath || path == SealSignaturePath) continue;
      if (!entry(dirFd, name, path, depth)) return false;
    }
    return true;
  }

  bool entry(int dirFd, const std::string& name, const std::string& path, int depth) {
    struct stat st {};
    // Looks at the entry itself, not at what a link points to, and goes through the open folder
    // instead of the full path.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(path + ": " + std::strerror(errno));
    if (st.st_mode & (S_ISUID | S_ISGID)) return fail(path + " has a setuid or setgid bit");
    SealEntry out;
    out.path = path;
    if (S_ISLNK(st.st_mode)) {
      out.kind = 'L';
      // One byte more than the reported length: a link text that fills the buffer has grown since
      // the stat and may be cut short, so it is refused.
      std::string text(size_t(st.st_size) + 1, '\0');
      ssize_t n = ::readlinkat(dirFd, name.c_str(), text.data(), text.size());
      if (n < 0 || size_t(n) >= text.size()) return fail(path + ": cannot read the link");
      text.resize(size_t(n));
      out.target = std::move(text);
      entries.push_back(std::move(out));
      return true;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was exchanged for a link after the stat.
      Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.fd < 0) return fail(path + ": " + std::strerror(errno));
      // The seal folder gets no entry of its own, so a bundle lists the same before and after
      // sealing. Its contents are still walked.
      if (path != SealFolder) {
        out.kind = 'D';
        entries.push_back(out);
      }
      return folder(sub.fd, path, depth + 1);
    }
    // Comes before the open, which could block on a pipe.
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a file, folder or link");
    Fd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0 || !sha256Fd(file.fd, out.sha256)) return fail(path + ": cannot be read");
    // The owner's execute bit is the only permission that enters the seal; changes to the others
    // go unnoticed.
    out.exec = (st.st_mode & S_IXUSR) != 0;
    entries.push_back(std::move(out));
    return true;
  }
};

// --- The list's text ---
std::string escaped(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Escaping blanks and line ends keeps them free as separators in the list: "IVN Client" becomes
  // "IVN%20Client". The bytes are taken as unsigned, so UTF-8 above 0x7f passes unchanged.
  for (unsigned char c : text) {
    if (c > 0x20 && c != 0x7f && c != '%') {
      out += char(c);
      continue;
    }
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Upper case only, as escaped() writes it; "%2f" is refused.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow: in "a%20" i is 1 and 3 < 4 passes, in "a%2" 3 >= 3 fails.
    if (i + 2 >= text.size()) return false;
    int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi * 16 + lo);
    i += 2;
  }
  // An empty path or link target is refused here.
  return !out.empty();
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path below the bundle: no empty, "." or ".." component, not absolute.
bool isRelativePath(std::string_view path) {
  // With <= a trailing slash is seen as well: "a/" leaves start at 2, the size, and the empty last
  // component is refused. The same test catches an empty path and a leading "/".
  for (size_t start = 0; start <= path.size();) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string_view c = path.substr(start, slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool parseLine(std::string_view line, SealEntry& out) {
  if (line.size() < 3 || line[1] != ' ') return false;
  out.kind = line[0];
  std::string_view rest = line.substr(2);
  std::string_view path;
  if (out.kind == 'F') {
    // 64 hash characters, a blank, the exec flag and a blank make 67, so 68 is the shortest line
    // with a path, which starts at index 67.
    if (rest.size() < 68 || rest[64] != ' ' || rest[66] != ' ' || (rest[65] != 'x' && rest[65] != '-')) return false;
    out.sha256 = rest.substr(0, 64);
    if (!isLowerHex(out.sha256)) return false;
    out.exec = rest[65] == 'x';
    path = rest.substr(67);
  } else if (out.kind == 'L') {
    // The first blank ends the target, because blanks inside it are written as "%20".
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || !unescaped(rest.substr(0, blank), out.target)) return false;
    path = rest.substr(blank + 1);
  } else if (out.kind == 'D') {
    path = rest;
  } else {
    return false;
  }
  return path.find(' ') == std::string_view::npos && unescaped(path, out.path) && isRelativePath(out.path);
}

// --- Checking a bundle ---
std::atomic<SealKeySource> keySource{nullptr};

// tooLarge only serves the caller's message; a file over the cap counts as unread.
bool readFileAt(const std::string& path, size_t cap, std::string& out, bool& tooLarge) {
  const FileRead read = readRegularFile(path, cap, out, LinkRule::Refuse);
  tooLarge = read == FileRead::TooLarge;
  return read == FileRead::Read;
}

// The first difference between what the seal lists and what the walk found.
std::string firstDifference(const std::vector<SealEntry>& sealed, const std::vector<SealEntry>& found) {
  // Merges two lists that must be sorted alike, which parseSeal() enforces and walkBundle()
  // produces. With "a", "c" sealed and "a", "b", "c" found, the "a" entries pair up, then "b" <
  // "c" reports "b added".
  size_t i = 0, j = 0;
  while (i < sealed.size() || j < found.size()) {
    if (j == found.size() || (i < sealed.size() && sealed[i].path < found[j].path)) return sealed[i].path + " removed";
    if (i == sealed.size() || found[j].path < sealed[i].path) return found[j].path + " added";
    const SealEntry& a = sealed[i++];
    const SealEntry& b = found[j++];
    if (a.kind != b.kind) return b.path + " changed its type";
    if (a.sha256 != b.sha256 || a.target != b.target) return b.path + " changed";
    if (a.exec != b.exec) return b.path + " changed its exec bit";
  }
  return {};
}

std::string sealProblem(const std::string& bundle) {
  std::string list, signature;
  bool tooLarge = false;
  if (!readFileAt(bundle + "/" + SealListPath, MaxSealBytes, list, tooLarge))
    return tooLarge ? "signature invalid (the seal list is too large)" : "not code (no seal)";
  // The cap equals the exact signature size: a longer file fails to read, a shorter one fails the
  // size test.
  if (!readFileAt(bundle + "/" + SealSignaturePath, SealSignatureBytes, signature, tooLarge) ||
      signature.size() != SealSignatureBytes)
    return "signature invalid (no seal signature)";
  const SealKeySource source = keySource.load();
  const std::string empty;
  const std::string& key = source ? source() : empty;
  // The signature is verified over the raw list before parsing, so no unsigned text reaches
  // parseSeal(). The walk, which hashes every file, comes last. Without a key source, or with an
  // empty key, the check fails.
  if (key.empty() ||
      !verifyManifestSignature(key.data(), key.size(), list.data(), list.size(), signature.data(), signature.size()))
    return "signature invalid (the seal's signature does not verify)";
  std::vector<SealEntry> sealed, found;
  std::string reason;
  if (!parseSeal(list, sealed, &reason)) return "signature invalid (" + reason + ")";
  if (!walkBundle(bundle, found, &reason)) return "signature invalid (" + reason + ")";
  std::string difference = firstDifference(sealed, found);
  if (!difference.empty()) return "signature invalid (" + difference + ")";
  return {};
}

}  // namespace

bool walkBundle(const std::string& bundle, std::vector<SealEntry>& entries, std::string* reason) {
  entries.clear();
  // A bundle path that is itself a link is refused too.
  Fd top(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top.fd < 0) {
    if (reason) *reason = bundle + " is not a folder";
    return false;
  }
  Walk walk{entries, reason};
  if (!walk.folder(top.fd, "", 0)) return false;
  // Folder reading gives no fixed order. The sort compares whole paths by byte, so "a.b" comes
  // before "a/b" ("." is 0x2e, "/" is 0x2f).
  std::sort(entries.begin(), entries.end(), [](const SealEntry& a, const SealEntry& b) { return a.path < b.path; });
  // The link test is given all links of the bundle together, so it has to wait until the walk is
  // complete.
  std::map<std::string, std::string> links;
  for (const SealEntry& e : entries)
    if (e.kind == 'L') links.emplace(e.path, e.target);
  for (const auto& [path, target] : links)
    if (!linkStaysInside(links, path, target)) return walk.fail(path + " is a link leading out of the bundle");
  return true;
}

// Writes entries in the order given; they must already be sorted, as walkBundle() leaves them, or
// parseSeal() refuses the text.
std::string sealText(const std::vector<SealEntry>& entries) {
  std::string text = "ivn-seal 1\n";
  for (const SealEntry& e : entries) {
    if (e.kind == 'F') text += "F " + e.sha256 + (e.exec ? " x " : " - ") + escaped(e.path) + "\n";
    else if (e.kind == 'L') text += "L " + escaped(e.target) + " " + escaped(e.path) + "\n";
    else text += "D " + escaped(e.path) + "\n";
  }
  return text;
}

bool parseSeal(std::string_view text, std::vector<SealEntry>& entries, std::string* reason) {
  entries.clear();
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    entries.clear();
    return false;
  };
  constexpr std::string_view Header = "ivn-seal 1\n";
  if (text.substr(0, Header.size()) != Header) return fail("the seal list has no header");
  // With a final line end guaranteed, each search for "\n" below finds one. A header with no
  // entries is a valid list.
  if (text.back() != '\n') return fail("the seal list is cut off");
  size_t at = Header.size();
  for (size_t line = 2; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    SealEntry e;
    if (!parseLine(text.substr(at, end - at), e)) return fail("seal list line " + std::to_string(line) + " is malformed");
    // Strictly ascending order rules out repeated paths as well as disorder, and firstDifference()
    // depends on both.
    if (!entries.empty() && !(entries.back().path < e.path))
      return fail("seal list line " + std::to_string(line) + " is out of order or repeated");
    entries.push_back(std::move(e));
    at = end + 1;
  }
  return true;
}

// The source is atomic, so it can be set while another thread runs a check; each check loads it
// once.
void setSealKeySource(SealKeySource source) { keySource = source; }

bool macCheckAppBundle(const std::string& bundle, const std::string& expectedId, std::string* error) {
  std::string reason = sealProblem(bundle);
  // The identifier is read only after the seal holds, since the seal covers the property list. A
  // missing identifier reads as empty and so does not match.
  if (reason.empty() && !expectedId.empty()) {
    std::string id = macInfoPlistString(bundle, "CFBundleIdentifier");
    if (id != expectedId) reason = "bundle identifier '" + id + "', expected '" + expectedId + "'";
  }
  if (reason.empty()) return true;
  if (error) *error = reason;
  return false;
}

}  // namespace ivn
