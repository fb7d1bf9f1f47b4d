// The data path and full paths. The data path is empty or an absolute folder
// ending in '/'; relative names the disk lacks are retried under it.
#include <unistd.h>

#include <string>

#include "engine/file/file_system.h"
#include "engine/misc/path.h"
#include "platform/process_info.h"

namespace OV {
namespace {

Str& DataPathText() {
  static Str text;
  return text;
}

Str WorkingDir() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof(buffer))) return Str();
  Str dir = DecodeOSName(buffer);
  dir.setTrailingSlash(true);
  return dir;
}

}  // namespace

const Str& DataPath() { return DataPathText(); }

void SetDataPath(const Str& path) {
  Str& data = DataPathText();
  if (!path.is()) {
    data.clear();
    return;
  }
  data = NormalizePath(MakeFullPath(path, 0));
  data.setTrailingSlash(true);
}

Str MakeFullPath(const Str& path, int base, bool keep_empty) {
  if (IsAbsolutePath(path.text()) || base > 1 || (!path.is() && keep_empty)) return path;
  if (base == 0) return WorkingDir() + path;
  return DataPath() + path;
}

void InitCurrentDir() {
  DataPathText().reserve(1024);
  std::string exe = platform::ProcessExecutablePath(uint32_t(getpid()));
  if (exe.empty()) return;
  Str dir = FileDir(DecodeOSName(exe.c_str()));
  if (dir.is()) chdir(PosixPathUTF8(dir).text());
}

}  // namespace OV
