// The safe save: the rest of a File is written to name + temp_suffix, and only
// a complete copy is renamed over name, so name is never left half-written.
#include <sys/stat.h>

#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/misc/read_write_lock.h"

namespace OV {
namespace {

bool IsRegularFile(const Str& name) {
  struct stat st;
  return lstat(PosixPathUTF8(name).text(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool File::copyToFile(const Str& name, const DateTime* modify_time, Cipher* cipher, const Str& temp_suffix,
                      ReadWriteLock* lock) {
  if (!name.is()) return false;
  Str target = name + temp_suffix;
  bool locked = false;
  // Without a temporary the target itself is being replaced: readers wait the whole write.
  if (lock && !temp_suffix.is()) {
    lock->enterWrite();
    locked = true;
  }
  auto release = [&] {
    if (locked) lock->leaveWrite();
    locked = false;
  };

  File dest;
  if (!dest.openWrite(target, cipher)) {
    release();
    return false;
  }
  bool copied = copyTo(dest) && dest.flush();
  dest.close();
  if (!copied) {
    // A half-written file goes; a device or pipe named as the target stays.
    if (IsRegularFile(target)) DeleteFile(target);
    release();
    return false;
  }
  if (modify_time) SetFileTime(target, *modify_time);

  if (temp_suffix.is()) {
    if (lock && !locked) {
      lock->enterWrite();
      locked = true;
    }
    // A read-only name stays read-only: the new contents inherit its attributes.
    uint8_t attributes = GetFileAttributes(name);
    if (attributes & FATTRIB_READ_ONLY) SetFileAttributes(target, attributes);
    bool renamed = RenameFile(target, name);
    if (!renamed && (attributes & FATTRIB_READ_ONLY)) {
      SetFileAttributes(name, attributes & ~FATTRIB_READ_ONLY);
      renamed = RenameFile(target, name);
    }
    if (!renamed) {
      DeleteFile(target);
      release();
      return false;
    }
  }
  release();
  return true;
}

}  // namespace OV
