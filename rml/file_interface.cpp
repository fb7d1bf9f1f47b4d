/*
 * Reads whole files through a small set of calls (open, seek, tell, read, close) that another file
 * source can replace, with a default made of stdio. LoadFile drives them in order: open, measure
 * with Length, read, close.
 */
#include "rml/file_interface.h"

namespace Rml {

FileInterface::~FileInterface() = default;

// Puts the position back where it was, so LoadFile's read after it still starts at byte 0.
size_t FileInterface::Length(FileHandle file) {
  const size_t here = Tell(file);
  if (!Seek(file, 0, SEEK_END)) return 0;
  const size_t length = Tell(file);
  Seek(file, long(here), SEEK_SET);
  return length;
}

bool FileInterface::LoadFile(const String& path, String& out) {
  out.clear();
  FileHandle file = Open(path);
  if (!file) return false;
  const size_t length = Length(file);
  // Documents, style sheets and fonts are far smaller; a folder opened as a file
  // reports an absurd length.
  constexpr size_t kMaxFileBytes = size_t(1) << 29;
  // Checked before the resize, so an absurd length never becomes an allocation.
  if (length > kMaxFileBytes) {
    Close(file);
    return false;
  }
  out.resize(length);
  const size_t got = length ? Read(out.data(), length, file) : 0;
  Close(file);
  // A short read counts as failure, and out is emptied so no partial content gets through.
  if (got != length) {
    out.clear();
    return false;
  }
  return true;
}

FileHandle FileInterfaceDefault::Open(const String& path) {
  return reinterpret_cast<FileHandle>(fopen(path.c_str(), "rb"));
}

void FileInterfaceDefault::Close(FileHandle file) { fclose(reinterpret_cast<FILE*>(file)); }

size_t FileInterfaceDefault::Read(void* buffer, size_t size, FileHandle file) {
  return fread(buffer, 1, size, reinterpret_cast<FILE*>(file));
}

bool FileInterfaceDefault::Seek(FileHandle file, long offset, int origin) {
  return fseek(reinterpret_cast<FILE*>(file), offset, origin) == 0;
}

size_t FileInterfaceDefault::Tell(FileHandle file) {
  long at = ftell(reinterpret_cast<FILE*>(file));
  return at < 0 ? 0 : size_t(at);
}

}  // namespace Rml
