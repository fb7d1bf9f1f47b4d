// FileFind: one folder's entries, without "." and "..", optionally only those
// with a given extension. Names come back precomposed.
#include <dirent.h>

#include "engine/base/text.h"
#include "engine/file/file_system.h"
#include "engine/file/precompose.h"
#include "engine/misc/path.h"

namespace OV {

void FileFind::close() {
  if (dir_) closedir(dir_);
  dir_ = nullptr;
  state_ = 0;
}

FileFind& FileFind::find(const Str& folder, const Str& extension) {
  close();
  ext = extension;
  path = folder;
  if (path.is()) path.setTrailingSlash(true);
  name.clear();
  stored_name_.clear();
  info = FileInfo();
  dir_ = opendir(path.is() ? PosixPathUTF8(path).text() : ".");
  if (dir_) state_ = 2;
  return *this;
}

bool FileFind::step() {
  if (state_ == 0) return false;
  while (dirent* entry = readdir(dir_)) {
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    Str decoded = DecodeOSName(raw);
    if (ext.is() && Compare(FileExtStr(decoded).text(), ext.text()) != 0) continue;
    name = Precompose(decoded);
    // The OS is asked with the name as stored, which may differ from the composed one.
    info.getSystem(path + decoded);
    stored_name_ = decoded;
    return true;
  }
  close();
  return false;
}

}  // namespace OV
