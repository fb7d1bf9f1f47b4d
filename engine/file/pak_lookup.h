// Looking a name up in a PakSet for the file layer: under the set's lock, the
// archive and entry that the open or the file information then uses.
#pragma once
#include "engine/base/str.h"

namespace OV {

class Pak;
class PakSet;
struct FileInfo;
struct PakFile;

struct PakLookup {
  const Pak* pak = nullptr;
  const PakFile* file = nullptr;
};

// Takes the set's lock around the lookup when the lock is set up (opens may
// come from static start-up code before the global set is constructed).
bool FindInPakSet(PakSet& paks, const Str& name, PakLookup& found);

// The file information of an archive entry: directory, link or file, no
// attributes, the entry's time and its decoded size.
void PakEntryInfo(const PakFile& file, FileInfo& info);

}  // namespace OV
