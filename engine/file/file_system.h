// The file system by name: the data path, what a name is (FileInfo), the
// mounted volumes, folder listing (FileFind), existence, folder chains,
// deletion, links, times and attributes, moves and copies. Names are Str with
// '/' or '\' as separators; the OS gets them with '/' and as UTF-8.
#pragma once
#include <dirent.h>

#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mem_ptr.h"
#include "engine/misc/date_time.h"

namespace OV {

class Cipher;

// --- Data path: where relative names are retried when the disk lacks them ---
const Str& DataPath();
void SetDataPath(const Str& path);
Str MakeFullPath(const Str& path, int base = 0, bool keep_empty = false);
void InitCurrentDir();

// --- What a name is ---
enum FILE_INFO_TYPE : uint8_t { FSTD_NONE = 0, FSTD_DRIVE = 1, FSTD_DIR = 2, FSTD_FILE = 3, FSTD_LINK = 4 };
enum FILE_ATTRIBUTE : uint8_t { FATTRIB_READ_ONLY = 1, FATTRIB_HIDDEN = 2 };

struct FileInfo {
  uint8_t type = FSTD_NONE;
  uint8_t attributes = 0;
  DateTime modify_time;
  int64_t size = 0;

  bool getSystem(const Str& name);  // the OS only; true when the name exists
  bool get(const Str& name);        // also under the data path for relative names
};

struct Drive {
  uint8_t type = 1;  // 1, or 2 for a volume mounted read-only
  Str path;          // with a trailing '/'
  Str name;
};
void GetDrives(MemPtr<Drive> drives);

// --- Listing a folder ---
class FileFind {
 public:
  FileInfo info;
  Str name;  // the current entry, without folder
  Str path;  // the folder, with a trailing '/'
  Str ext;   // extension filter; empty lists everything

  FileFind() {}
  FileFind(const Str& folder, const Str& ext = EmptyStr) { find(folder, ext); }
  ~FileFind() { close(); }
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  FileFind& find(const Str& folder, const Str& ext = EmptyStr);
  bool step();  // true when name and info hold a further entry
  bool listing() const { return state_ == 2; }
  // The current entry as the folder stores it, which name may show precomposed;
  // the spelling to hand the OS for that entry.
  const Str& storedName() const { return stored_name_; }

 private:
  void close();
  uint8_t state_ = 0;  // 0 finished, 2 listing
  DIR* dir_ = nullptr;
  Str stored_name_;
};

// --- Existence, creation, deletion ---
bool FileExists(const Str& name);
bool SystemPathExists(const Str& name);
bool DeleteFile(const Str& name);
bool DeleteDirContents(const Str& folder);
bool DeleteDirAll(const Str& folder);
bool CreateDirs(const Str& path);
bool CreateSymLink(const Str& name, const Str& target);

// --- Times and attributes ---
bool SetFileTime(const Str& name, const DateTime& time);  // taken as UTC; a link itself
uint8_t GetFileAttributes(const Str& name);
bool SetFileAttributes(const Str& name, uint8_t attributes);

// --- Moving and copying ---
enum COPY_POLICY : uint8_t {
  COPY_NEVER_OVERWRITE = 0,
  COPY_OVERWRITE = 1,
  COPY_WHEN_DIFFERENT = 2,  // unless the destination has the same type, size and time (1 s)
};
bool RenameFile(const Str& from, const Str& to);
bool CopyFile(const Str& from, const Str& to, int policy = COPY_OVERWRITE, Cipher* from_cipher = nullptr,
              Cipher* to_cipher = nullptr, const Str& temp_suffix = EmptyStr);

}  // namespace OV
