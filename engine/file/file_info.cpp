// FileInfo from the archives or the OS (never following a link), and the
// volume list.
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/file_system.h"
#include "engine/file/pak_lookup.h"
#include "engine/file/pak_set.h"
#include "engine/misc/path.h"
#include "platform/volumes.h"

namespace OV {
namespace {

DateTime UTCTime(time_t t) {
  DateTime d;
  struct tm parts;
  if (!gmtime_r(&t, &parts)) return d;
  d.second = uint8_t(parts.tm_sec);
  d.minute = uint8_t(parts.tm_min);
  d.hour = uint8_t(parts.tm_hour);
  d.day = uint8_t(parts.tm_mday);
  d.month = uint8_t(parts.tm_mon + 1);
  d.year = int16_t(parts.tm_year + 1900);
  return d;
}

// Equal as volume paths: separators equal, one trailing separator ignored.
bool SameVolumePath(const Str& a, const Str& b) {
  Str x = UnixPath(a), y = UnixPath(b);
  if (x.length() > 1) x.setTrailingSlash(false);
  if (y.length() > 1) y.setTrailingSlash(false);
  return Compare(x.text(), y.text(), true) == 0;
}

}  // namespace

bool FileInfo::getSystem(const Str& name) {
  *this = FileInfo();
  if (!name.is()) return false;
  if (IsRootPath(name.text())) {
    Memc<Drive> drives;
    GetDrives(drives);
    for (const Drive& d : drives) {
      if (!SameVolumePath(d.path, name)) continue;
      type = FSTD_DRIVE;
      return true;
    }
  }
  struct stat st;
  if (lstat(PosixPathUTF8(name).text(), &st) != 0) return false;
  // Linux has no hidden flag: a leading '.' is what hides a name.
  if (FileName(name)[0] == '.') attributes |= FATTRIB_HIDDEN;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= FATTRIB_READ_ONLY;
  if (S_ISDIR(st.st_mode)) type = FSTD_DIR;
  else if (S_ISLNK(st.st_mode)) type = FSTD_LINK;
  else type = FSTD_FILE;
  size = type == FSTD_DIR ? 0 : int64_t(st.st_size);
  modify_time = UTCTime(st.st_mtime);
  return true;
}

bool FileInfo::get(const Str& name) {
  // Archives and loose files share one namespace, the archives first.
  PakLookup found;
  if (FindInPakSet(Paks, name, found)) {
    PakEntryInfo(*found.file, *this);
    return true;
  }
  if (getSystem(name)) return true;
  if (!name.is() || !DataPath().is() || IsAbsolutePath(name.text())) return false;
  return getSystem(DataPath() + name);
}

void GetDrives(MemPtr<Drive> drives) {
  drives.clear();
  std::vector<platform::Volume> volumes;
  platform::ListVolumes(volumes, 32);
  for (const platform::Volume& v : volumes) {
    Drive& d = drives.New();
    d.type = v.read_only ? 2 : 1;
    d.path = DecodeOSName(v.path.c_str());
    d.path.setTrailingSlash(true);
    d.name = DecodeOSName(v.name.c_str());
  }
}

}  // namespace OV
