// Existence, folder chains, deletion, links, times, attributes, moves and
// copies by name.
//
// Map: existence | creation and deletion | times and attributes | moving | copying
#include "engine/file/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/pak.h"
#include "engine/file/pak_lookup.h"
#include "engine/file/pak_set.h"
#include "engine/misc/path.h"

namespace OV {
namespace {

Str8 OSName(const Str& name) { return PosixPathUTF8(name); }

bool LStat(const Str& name, struct stat& st) { return lstat(OSName(name).text(), &st) == 0; }

bool IsDirOrDrive(const Str& path) {
  FileInfo info;
  return info.getSystem(path) && (info.type == FSTD_DIR || info.type == FSTD_DRIVE);
}

// Folders are made searchable for everyone the umask allows.
constexpr mode_t NewDirMode = 0777;

bool MakeDir(const char16_t* path) {
  Str8 os = PosixPathUTF8(Str(path));
  if (mkdir(os.text(), NewDirMode) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(os.text(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether from and to name one OS file (a hard link, a linked folder, "." or a
// doubled separator): opening to for writing would empty the source. A link
// given as from counts as the same name as the file it points to too, since
// replacing that file by the copied link would lose it.
bool SameOSFile(const Str& from, const Str& to) {
  struct stat b;
  if (lstat(OSName(to).text(), &b) != 0) return false;
  auto same = [&](const Str& name) {
    Str8 os = OSName(name);
    struct stat a;
    if (lstat(os.text(), &a) != 0) return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    return S_ISLNK(a.st_mode) && stat(os.text(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  return same(from) || (!IsAbsolutePath(from.text()) && DataPath().is() && same(DataPath() + from));
}

// Deletes one entry by its type; folders with their contents.
bool DeleteByType(const Str& name, uint8_t type) {
  switch (type) {
    case FSTD_FILE:
    case FSTD_LINK:
      return DeleteFile(name);
    case FSTD_DIR:
      return DeleteDirAll(name);
  }
  return false;
}

}  // namespace

// --- Existence ---

bool SystemPathExists(const Str& name) {
  struct stat st;
  return name.is() && LStat(name, st);
}

bool FileExists(const Str& name) {
  if (!name.is()) return false;
  bool relative = !IsAbsolutePath(name.text());
  PakLookup found;
  if (relative && FindInPakSet(Paks, name, found)) return true;
  if (SystemPathExists(name)) return true;
  if (!relative || !DataPath().is()) return false;
  return SystemPathExists(DataPath() + name);
}

// --- Creation and deletion ---

bool CreateDirs(const Str& path) {
  if (!path.is()) return true;
  FileInfo info;
  if (info.getSystem(path)) return info.type == FSTD_DIR || info.type == FSTD_DRIVE;

  char16_t buffer[PathBufferLength];
  const char16_t* text = path.text();
  int n = 0;
  bool last_worked = false;
  for (; text[n] && n < PathBufferLength - 1; n++) {
    char16_t c = text[n];
    if (IsSeparator(c) && n > 0 && buffer[n - 1] != ':') {
      buffer[n] = 0;
      last_worked = MakeDir(buffer);
    }
    buffer[n] = c;
  }
  buffer[n] = 0;
  char16_t end = n ? buffer[n - 1] : 0;
  if (IsSeparator(end) || end == ':') {
    if (last_worked) return true;
  } else if (MakeDir(buffer)) {
    return true;
  }
  return IsDirOrDrive(Str(buffer));
}

bool DeleteFile(const Str& name) { return name.is() && unlink(OSName(name).text()) == 0; }

bool DeleteDirContents(const Str& folder) {
  if (!folder.is()) return false;
  // A link to a folder is no folder of ours: its target's contents stay.
  struct stat st;
  if (LStat(folder, st) && S_ISLNK(st.st_mode)) return false;
  bool all = true;
  Memc<Str> names;
  Memc<uint8_t> types;
  {
    FileFind find(folder);
    if (!find.listing()) return false;
    // Collected first, so deleting does not disturb the listing.
    while (find.step()) {
      names.add(find.path + find.storedName());
      types.add(find.info.type);
    }
  }
  for (int i = 0; i < names.elms(); i++) all &= DeleteByType(names[i], types[i]);
  return all;
}

bool DeleteDirAll(const Str& folder) {
  if (!folder.is()) return false;
  // A link goes as itself, never followed into what it points to.
  struct stat st;
  if (LStat(folder, st) && S_ISLNK(st.st_mode)) return DeleteFile(folder);
  bool contents = DeleteDirContents(folder);
  return rmdir(OSName(folder).text()) == 0 && contents;
}

bool CreateSymLink(const Str& name, const Str& target) {
  return name.is() && symlink(OSName(target).text(), OSName(name).text()) == 0;
}

// --- Times and attributes ---

bool SetFileTime(const Str& name, const DateTime& time) {
  if (!name.is()) return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(time.unixTime());
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, OSName(name).text(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

uint8_t GetFileAttributes(const Str& name) {
  FileInfo info;
  return info.getSystem(name) ? info.attributes : 0;
}

bool SetFileAttributes(const Str& name, uint8_t attributes) {
  struct stat st;
  if (!name.is() || !LStat(name, st)) return false;
  // Hidden is a matter of the name on Linux; there is no flag to set.
  // A link has no permissions of its own here, so there is nothing to change.
  if (S_ISLNK(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FATTRIB_READ_ONLY) mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  return chmod(OSName(name).text(), mode) == 0;
}

// --- Moving ---

namespace {

bool SameFullPath(const Str& a, const Str& b, bool case_sensitive) {
  return Compare(UnixPath(a).text(), UnixPath(b).text(), case_sensitive) == 0;
}

// Copies a folder tree for a move across volumes; false at the first entry
// that could not be copied.
bool CopyTree(const Str& from, const Str& to) {
  if (!CreateDirs(to)) return false;
  FileFind find(from);
  if (!find.listing()) return false;
  Str to_dir = to;
  to_dir.setTrailingSlash(true);
  while (find.step()) {
    // Stored names on both sides: the move keeps every name as it was spelt.
    Str src = find.path + find.storedName(), dest = to_dir + find.storedName();
    bool copied = find.info.type == FSTD_DIR ? CopyTree(src, dest) : CopyFile(src, dest, COPY_OVERWRITE);
    if (!copied) return false;
  }
  return true;
}

}  // namespace

bool RenameFile(const Str& from, const Str& to) {
  Str src = MakeFullPath(from, 0), dest = MakeFullPath(to, 0);
  // Compared with case: folders, like files, that differ only in case are two names here.
  if (SameFullPath(src, dest, true)) return true;
  if (rename(OSName(src).text(), OSName(dest).text()) == 0) return true;
  if (errno != EXDEV) return false;

  // Across volumes: copy, and remove the source only once its copy is complete,
  // so a failed copy never loses the data.
  FileInfo info;
  if (!info.getSystem(src)) return false;
  bool existed = SystemPathExists(dest);
  bool copied = info.type == FSTD_DIR ? CopyTree(src, dest) : CopyFile(src, dest, COPY_OVERWRITE);
  if (!copied) {
    // What this move made goes again, so no half copy stands under the new name.
    if (!existed) DeleteByType(dest, info.type);
    return false;
  }
  return DeleteByType(src, info.type);
}

// --- Copying ---

bool CopyFile(const Str& from, const Str& to, int policy, Cipher* from_cipher, Cipher* to_cipher,
              const Str& temp_suffix) {
  // Names are compared with case: on this system two spellings are two files.
  if (SameFullPath(from, to, true) || SameFullPath(MakeFullPath(to, 0), from, true)) return from_cipher == to_cipher;
  if (policy == COPY_NEVER_OVERWRITE && SystemPathExists(to)) return false;

  // An archive entry is copied out like a file; the archives come first.
  PakLookup entry;
  bool in_pak = FindInPakSet(Paks, from, entry);
  FileInfo src;
  if (in_pak) PakEntryInfo(*entry.file, src);
  else if (!src.get(from)) return false;
  if (!in_pak && SameOSFile(from, to)) return from_cipher == to_cipher;

  if (policy == COPY_WHEN_DIFFERENT) {
    FileInfo dest;
    if (dest.getSystem(to) && dest.type == src.type) {
      if (dest.type == FSTD_DRIVE || dest.type == FSTD_DIR) return true;
      if (dest.size == src.size && dest.modify_time.compare(src.modify_time, 1) == 0) return true;
    }
  }

  if (!in_pak && src.type == FSTD_LINK) {
    // The link is copied as a link: its text, never what it points to.
    char target[2049];
    Str8 os_from = OSName(from);
    ssize_t n = readlink(os_from.text(), target, sizeof(target));
    if (n < 0) {
      Str under = DataPath() + from;  // a relative name found under the data path
      n = readlink(OSName(under).text(), target, sizeof(target));
    }
    if (n < 0) return false;
    target[n > 2048 ? 0 : n] = 0;
    DeleteFile(to);
    if (!CreateSymLink(to, DecodeOSName(target))) return false;
    SetFileAttributes(to, src.attributes);
    return true;
  }

  File file;
  if (!file.openRead(from, from_cipher)) return false;
  if (src.type == FSTD_LINK) {
    // An archive's link entry holds the link text as its data.
    char target[2049];
    int n = file.size() > 2048 ? 0 : int(file.size());
    if (!file.get(target, n)) return false;
    target[n] = 0;
    DeleteFile(to);
    if (!CreateSymLink(to, DecodeOSName(target))) return false;
    SetFileAttributes(to, src.attributes);
    return true;
  }

  bool known_time = src.modify_time.year || src.modify_time.month || src.modify_time.day;
  const DateTime* time = known_time ? &src.modify_time : nullptr;
  if (temp_suffix.is()) {
    if (!file.copyToFile(to, time, to_cipher, temp_suffix)) return false;
  } else {
    File dest;
    if (!dest.openWrite(to, to_cipher)) return false;
    bool copied = file.copyTo(dest) && dest.flush();
    dest.close();
    if (!copied) return false;
    if (time) SetFileTime(to, *time);
  }
  SetFileAttributes(to, src.attributes);
  return true;
}

}  // namespace OV
