// PakSet: any number of Pak archives joined into one virtual file tree. A path
// names the entry of the last added archive that has it, unless a later
// archive marks it removed; a directory present in several archives lists the
// union of their children. The global set, Paks, is searched by every open by
// name before the disk.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/pak.h"
#include "engine/memory/memc.h"
#include "engine/memory/meml.h"
#include "engine/misc/lock.h"

namespace OV {

class Cipher;

// One node of the merged tree: the entry of the archive that provides it.
struct PaksFile {
  const Pak* pak = nullptr;
  const PakFile* file = nullptr;
  int32_t first_child = 0;
  int32_t children = 0;
};

class PakSet {
 public:
  struct Src {
    Pak pak;
    Str name;
    int64_t offset = 0;
  };

  PakSet() = default;
  ~PakSet() { del(); }
  PakSet(const PakSet&) = delete;
  PakSet& operator=(const PakSet&) = delete;

  // Only a fully loaded archive is added; the same archive twice is two sources.
  bool add(const Str& name, Cipher* cipher = nullptr, bool rebuild = true, int64_t offset = 0);
  PakSet& addRequired(const Str& name, Cipher* cipher = nullptr, bool rebuild = true);  // fatal when it fails
  // The emoji archive of the global set, once per process.
  static bool addEmoji(const Str& name, bool rebuild = true);
  PakSet& rebuild();
  PakSet& del();

  // No lock is taken: hold `lock` around the lookup and the use of the node
  // whenever another thread may add or rebuild.
  const PaksFile* find(const char16_t* path) const;

  int roots() const { return roots_; }
  int totalFiles() const { return tree_.elms(); }
  const PaksFile& file(int i) const { return tree_[i]; }
  int sources() const { return sources_.elms(); }
  const Src* source(int i) const { return sources_[i]; }

  RecursiveLock lock;  // guards sources and tree

 private:
  int32_t roots_ = 0;
  Meml<Src> sources_;  // oldest first; nodes never move, so the tree may point into them
  Memc<PaksFile> tree_;
};

extern PakSet Paks;
extern const Pak* EmojiPak;  // the archive added by PakSet::addEmoji, null until then

}  // namespace OV
