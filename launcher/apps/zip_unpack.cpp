// Map: names | reading every header first | writing | the archive
#include "launcher/apps/zip_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/apps/link_paths.h"

namespace ivn {

namespace {

// Owns one descriptor and closes it on destruction, so the early returns below need no cleanup; -1
// stands for none.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  // The swap hands the old descriptor to other, which closes it when it dies. In parentOf, "at =
  // Fd(fd)" thus closes the folder above at the end of that statement.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// libarchive may have no text for an error, and a null must not reach std::string.
std::string errorText(archive* zip, const char* fallback) {
  const char* text = archive_error_string(zip);
  return text ? text : fallback;
}

// Taken off the mode of each unpacked file and folder: 0777 becomes 0755, and 04755 becomes 0755.
constexpr mode_t StrippedBits = S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH;

// --- Names ---
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0x80 matches no case and yields 0, which is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = text[i + k];
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // The smallest code point allowed for each length, which refuses overlong forms: C0 AF decodes
    // to 0x2F, a "/", but two bytes need at least 0x80. Surrogates and values above 0x10FFFF are
    // refused as well.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// The name's components; false on an absolute name or an empty, "." or ".." one.
bool splitName(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  // Folder entries end in one slash, which is dropped: "a/b/" gives a and b. A second slash leaves
  // an empty component and is refused, as is the empty one before the slash of "/a".
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (size_t start = 0; start <= name.size();) {
    // npos is the largest size_t, so min turns "no slash found" into the end of the name.
    size_t slash = std::min(name.find('/', start), name.size());
    std::string_view c = name.substr(start, slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    parts.emplace_back(c);
    start = slash + 1;
  }
  return true;
}

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// From the central directory only: a cut archive is refused, not half read.
Archive openArchive(const std::string& path, std::string& reason) {
  // The deleter frees the reader on the failing path too; errorText must run before that, as the
  // text belongs to the reader.
  Archive zip(archive_read_new(), archive_read_free);
  archive_read_support_format_zip_seekable(zip.get());
  if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 20) != ARCHIVE_OK) {
    reason = errorText(zip.get(), "cannot open the archive");
    return Archive(nullptr, archive_read_free);
  }
  return zip;
}

// The entry's "/"-path without a trailing slash; false with the reason.
bool entryPath(archive_entry* e, std::string& path, std::vector<std::string>& parts, std::string& reason) {
  const char* raw = archive_entry_pathname(e);
  if (!raw) {
    reason = "an entry without a name";
    return false;
  }
  const std::string name = raw;
  if (!isUtf8(name)) {
    reason = "a name that is not UTF-8";
    return false;
  }
  if (!splitName(name, parts)) {
    reason = "the name '" + name + "' leaves the folder";
    return false;
  }
  path.clear();
  // Joined again from the checked components, so "a/b" and "a/b/" give the same key in Scan's
  // maps.
  for (const std::string& p : parts) path += (path.empty() ? "" : "/") + p;
  return true;
}

// --- Reading every header first ---
// What the archive would make, checked as a whole before anything is written:
// a link is judged against every link of the archive, not only the ones made
// before it, and the sizes the archive declares against the room there is.
struct Scan {
  const UnpackLimits& limits;
  std::string& reason;
  std::map<std::string, unsigned> kinds;  // every path, implied folders too, by AE_IF* type
  std::map<std::string, std::string> links;
  std::set<std::string> named;  // folders seen as entries of their own, not only implied
  uint64_t declared = 0;

  UnpackResult fail(UnpackResult result, const std::string& why) {
    reason = why;
    return result;
  }

  UnpackResult entry(archive_entry* e) {
    std::string path;
    std::vector<std::string> parts;
    if (!entryPath(e, path, parts, reason)) return UnpackResult::Invalid;
    // The last component counts too: "a/b/c" is 3 deep.
    if (parts.size() > size_t(limits.maxDepth))
      return fail(UnpackResult::Invalid, "'" + path.substr(0, 200) + "...' is nested more than " +
                                             std::to_string(limits.maxDepth) + " deep");
    if (archive_entry_hardlink(e)) return fail(UnpackResult::Invalid, "'" + path + "' is a hard link");
    if (archive_entry_is_encrypted(e)) return fail(UnpackResult::Corrupt, "'" + path + "' is encrypted");
    const unsigned type = archive_entry_filetype(e);
    if (type != AE_IFDIR && type != AE_IFLNK && type != AE_IFREG)
      return fail(UnpackResult::Invalid, "'" + path + "' is not a file, folder or link");
    std::string folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      folder += (folder.empty() ? "" : "/") + parts[i];
      // "a/b/c.txt" enters "a" and "a/b" as folders. emplace leaves an existing path as it is, so
      // a file or link already listed there shows up by its type.
      auto [at, made] = kinds.emplace(folder, AE_IFDIR);
      if (!made && at->second != AE_IFDIR)
        return fail(UnpackResult::Invalid, "'" + path + "' lies below a link or a file");
    }
    auto [at, made] = kinds.emplace(path, type);
    // The one repeat allowed is a folder first implied and later named: "a/x" followed by "a/"
    // passes, but another "a/" fails because named already holds it.
    if (!made && (at->second != AE_IFDIR || type != AE_IFDIR || !named.insert(path).second))
      return fail(UnpackResult::Invalid, "'" + path + "' is in the archive twice");
    if (made && type == AE_IFDIR) named.insert(path);
    // Implied folders count as well, since they are made on disk like the named ones.
    if (kinds.size() > limits.maxEntries)
      return fail(UnpackResult::Invalid, "more than " + std::to_string(limits.maxEntries) + " entries and folders");
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      // A missing target is stored as an empty text, which linkStaysInside refuses.
      links.emplace(path, target ? target : "");
    }
    // A file without a declared size adds nothing here; Unpacker later takes its size as 0 and
    // refuses it if it holds data.
    if (type == AE_IFREG && archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
      declared += uint64_t(archive_entry_size(e));
    return UnpackResult::Ok;
  }

  UnpackResult whole() {
    // Needs the complete list of links: "l" with the text "a/d/.." ends in "a" when "a/d" is a
    // folder, but leaves the top when "a/d" is itself a link to "..".
    for (const auto& [path, target] : links)
      if (!linkStaysInside(links, path, target))
        return fail(UnpackResult::Invalid, "'" + path + "' is a link leading out of the folder");
    if (declared > limits.maxBytes)
      return fail(UnpackResult::Invalid, "the archive declares " + std::to_string(declared) +
                                             " bytes, more than " + std::to_string(limits.maxBytes));
    // A negative freeBytes switches this check off. With 100 free and a reserve of 30, 70 declared
    // bytes pass and 71 do not.
    if (limits.freeBytes >= 0 && int64_t(declared) > limits.freeBytes - limits.reserveBytes)
      return fail(UnpackResult::Invalid, "the archive declares " + std::to_string(declared) + " bytes, " +
                                             std::to_string(limits.freeBytes) + " free less a reserve of " +
                                             std::to_string(limits.reserveBytes));
    return UnpackResult::Ok;
  }
};

// --- Writing ---
struct Unpacker {
  // The reader and the stage descriptor are borrowed from unpackZip, which keeps both open for the
  // whole run and closes them.
  archive* zip;
  int stageFd;
  std::string& reason;
  const UnpackLimits& limits;
  // Bytes of all files so far, not of the current one.
  uint64_t total = 0;

  UnpackResult fail(UnpackResult result, const std::string& why) {
    reason = why;
    return result;
  }

  // --- Folders by descriptor ---
  // The folder holding the last component, made as needed; never through a link.
  bool parentOf(const std::vector<std::string>& parts, Fd& out) {
    // A duplicate, because at closes what it holds while stageFd is needed again for the next
    // entry. For a name of one component the duplicate itself is the result.
    Fd at(::dup(stageFd));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const char* c = parts[i].c_str();
      int fd = ::openat(at.fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Only a missing folder is made. A link or a file in its place fails the open with another
      // error and ends in false.
      if (fd < 0 && errno == ENOENT && ::mkdirat(at.fd, c, 0700) == 0)
        fd = ::openat(at.fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return false;
      at = Fd(fd);
    }
    out = std::move(at);
    return true;
  }

  // --- Entries ---
  UnpackResult entry(archive_entry* e) {
    std::string path;
    std::vector<std::string> parts;
    if (!entryPath(e, path, parts, reason)) return UnpackResult::Invalid;
    Fd parent;
    if (!parentOf(parts, parent))
      return fail(UnpackResult::Invalid, "'" + path + "' lies below a link or a file");
    const char* last = parts.back().c_str();
    const mode_t perm = archive_entry_perm(e) & ~StrippedBits & 07777;
    switch (archive_entry_filetype(e)) {
      case AE_IFDIR: return folder(parent.fd, last, path, perm);
      case AE_IFLNK: return link(parent.fd, last, path, archive_entry_symlink(e));
      case AE_IFREG:
        // An undeclared size becomes 0, so the first block with data exceeds it.
        return file(parent.fd, last, path, perm, archive_entry_size_is_set(e) ? archive_entry_size(e) : 0);
      default: return fail(UnpackResult::Invalid, "'" + path + "' is not a file, folder or link");
    }
  }

  UnpackResult folder(int parent, const char* last, const std::string& path, mode_t perm) {
    // The folder may exist already, made by parentOf for an earlier entry below it; the check that
    // follows makes sure that it is a folder and not a link to one.
    if (::mkdirat(parent, last, 0700) != 0 && errno != EEXIST)
      return fail(UnpackResult::Invalid, "cannot make '" + path + "': " + std::strerror(errno));
    struct stat st {};
    if (::fstatat(parent, last, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return fail(UnpackResult::Invalid, "'" + path + "' is a folder and something else");
    // The owner keeps full access so the rest can be unpacked below it.
    ::fchmodat(parent, last, perm | S_IRWXU, 0);
    return UnpackResult::Ok;
  }

  UnpackResult link(int parent, const char* last, const std::string& path, const char* target) {
    const std::string text = target ? target : "";
    // The text is written unchanged; Scan::whole has judged it before the first entry is unpacked.
    if (::symlinkat(text.c_str(), parent, last) != 0)
      return fail(UnpackResult::Invalid, "cannot make the link '" + path + "': " + std::strerror(errno));
    return UnpackResult::Ok;
  }

  UnpackResult file(int parent, const char* last, const std::string& path, mode_t perm, la_int64_t declared) {
    // O_EXCL refuses a name that is already there instead of overwriting it. The file stays
    // private to the owner while it is written and gets its final mode at the end, through the
    // descriptor.
    Fd out(::openat(parent, last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return fail(UnpackResult::Invalid, "cannot make '" + path + "': " + std::strerror(errno));
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int status = archive_read_data_block(zip, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      // The statuses below ARCHIVE_WARN are failures; a mere warning still delivers its block.
      if (status < ARCHIVE_WARN || offset < 0)
        return fail(UnpackResult::Corrupt, "'" + path + "': " + errorText(zip, "unreadable"));
      // Compares the block's end, not just its size: with 10 bytes declared, a block of 4 at
      // offset 8 ends at 12 and is refused.
      if (uint64_t(offset) + size > uint64_t(std::max<la_int64_t>(declared, 0)))
        return fail(UnpackResult::Corrupt, "'" + path + "' unpacks to more than the " + std::to_string(declared) +
                                               " bytes it declares");
      // Counted before writing, so the block that crosses the limit never reaches the disk. This
      // holds for what is really unpacked, whatever the headers declared.
      total += size;
      if (total > limits.maxBytes)
        return fail(UnpackResult::Invalid, "the archive unpacks to more than " + std::to_string(limits.maxBytes) + " bytes");
      for (size_t done = 0; done < size;) {
        // Blocks carry their own offset, and a write may take only part of one; done moves both
        // the source and the place in the file.
        ssize_t n = ::pwrite(out.fd, static_cast<const char*>(block) + done, size - done, offset + la_int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(UnpackResult::Invalid, "cannot write '" + path + "': " + std::strerror(errno));
        done += size_t(n);
      }
    }
    ::fchmod(out.fd, perm);
    return UnpackResult::Ok;
  }
};

// Runs step over every header; Ok at the archive's end.
template <typename Step>
UnpackResult eachEntry(archive* zip, std::string& reason, Step step) {
  for (;;) {
    archive_entry* e = nullptr;
    int status = archive_read_next_header(zip, &e);
    if (status == ARCHIVE_EOF) return UnpackResult::Ok;
    if (status < ARCHIVE_WARN) {
      reason = errorText(zip, "unreadable");
      return UnpackResult::Corrupt;
    }
    // The entry belongs to the reader and is reused for the next header, so step must copy what it
    // wants to keep. The first result other than Ok ends the run, with the reason set by step.
    UnpackResult result = step(e);
    if (result != UnpackResult::Ok) return result;
  }
}

}  // namespace

// --- The archive ---
UnpackResult unpackZip(const std::string& zipPath, const std::string& stage, std::string& reason,
                       const UnpackLimits& limits) {
  // The stage must exist already and must not be a link itself. Everything is made relative to
  // this descriptor, so renaming the stage meanwhile does not redirect the writing.
  Fd stageFd(::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (stageFd.fd < 0) {
    reason = "cannot open the stage " + stage + ": " + std::strerror(errno);
    return UnpackResult::Invalid;
  }
  {
    // The first pass writes nothing, so an archive refused by the scan leaves the stage as it was.
    // The reader is closed at the end of this block.
    Archive zip = openArchive(zipPath, reason);
    if (!zip) return UnpackResult::Corrupt;
    Scan scan{limits, reason, {}, {}, {}, 0};
    UnpackResult scanned = eachEntry(zip.get(), reason, [&](archive_entry* e) { return scan.entry(e); });
    if (scanned == UnpackResult::Ok) scanned = scan.whole();
    if (scanned != UnpackResult::Ok) return scanned;
  }
  // The reader only moves forward through the entries, so the second pass opens the archive anew.
  // If it fails midway, what was unpacked so far remains in the stage for the caller to deal with.
  Archive zip = openArchive(zipPath, reason);
  if (!zip) return UnpackResult::Corrupt;
  Unpacker unpacker{zip.get(), stageFd.fd, reason, limits, 0};
  return eachEntry(zip.get(), reason, [&](archive_entry* e) { return unpacker.entry(e); });
}

}  // namespace ivn
