/*
 * Resolves a name to an archive entry by one locked search of the merged tree, and turns such an
 * entry into file information.
 */
#include "engine/file/pak_lookup.h"

#include "engine/file/file_system.h"
#include "engine/file/pak.h"
#include "engine/file/pak_set.h"

namespace OV {

bool FindInPakSet(PakSet& paks, const Str& name, PakLookup& found) {
  found = PakLookup();
  bool locked = paks.lock.isInitialised();
  if (locked) paks.lock.lock();
  if (const PaksFile* node = paks.find(name.text())) {
    found.pak = node->pak;
    found.file = node->file;
  }
  if (locked) paks.lock.unlock();
  return found.file != nullptr;
}

void PakEntryInfo(const PakFile& file, FileInfo& info) {
  info = FileInfo();
  // The directory flag is tested first, so it wins over a link flag.
  info.type = file.dir() ? FSTD_DIR : file.link() ? FSTD_LINK : FSTD_FILE;
  info.modify_time = file.modify_time;
  info.size = file.size;
}

}  // namespace OV
