// PakSet: adding archives, the merge of all sources into one tree (and the
// slower reference merge it can be checked against), and lookups.
//
// Map: globals | merge structures | sorted merge | reference merge |
//      placing levels | PakSet operations
#include "engine/file/pak_set.h"

#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/base/text.h"
#include "engine/file/log.h"
#include "engine/misc/init_step_log.h"
#include "engine/misc/path.h"

namespace OV {

PakSet Paks;
// Points into a node of the source list of Paks, so it stays valid until del() on that set, which
// resets it.
const Pak* EmojiPak = nullptr;

namespace {

// --- Merge structures ---

struct LevelRange {
  // Indexes into one source's own entry table, not into the merged tree.
  int32_t first = 0;
  int32_t count = 0;
};

struct Candidate {
  const PakFile* file;
  int32_t src;
  int32_t order;
};

// One source's part of a merged directory's children.
struct PakChildrenInfo {
  int32_t first;
  int32_t count;
  int32_t source;
};

// One merged name: pak and file come from the latest source that supplies it, while children
// gathers a part from each source whose entry has children.
struct LevelNode {
  const Pak* pak = nullptr;
  const PakFile* file = nullptr;
  Memc<PakChildrenInfo> children;
};
// Nodes are moved as bytes (their members listed here).
static_assert(IsRelocatable<const Pak*, const PakFile*, Memc<PakChildrenInfo>>);

// The order tie-break keeps equal names in source order, oldest first, whatever the sort does with
// equal keys; merge() depends on this to let later archives win.
int CompareCandidate(const void* a, const void* b) {
  const Candidate& x = *static_cast<const Candidate*>(a);
  const Candidate& y = *static_cast<const Candidate*>(b);
  if (int c = Compare(x.file->name, y.file->name, false)) return c;
  return x.order < y.order ? -1 : x.order > y.order;
}

int CompareNode(const void* a, const void* b) {
  return Compare(static_cast<const LevelNode*>(a)->file->name, static_cast<const LevelNode*>(b)->file->name, false);
}

// Builds a merged tree without touching the set. It holds pointers to the sources' archives, so
// the source list must stay unchanged, under the set's lock, while it works.
class PaksCreator {
 public:
  explicit PaksCreator(const Meml<PakSet::Src>& sources) {
    for (MemlNode* n = sources.first(); n; n = n->next) srcs_.add(&Meml<PakSet::Src>::elm(n).pak);
  }

  // Builds the whole tree level by level, depth first; reference picks the
  // route by which each level is merged.
  void build(bool reference) {
    // One slot per source, indexed by source number; a source that takes no part in a level has
    // count 0.
    Memc<LevelRange> ranges;
    ranges.setNum(srcs_.elms());
    for (int i = 0; i < srcs_.elms(); i++) ranges[i] = {0, srcs_[i]->roots()};

    // Pending levels, innermost last: the placed nodes of a level and the next
    // one whose children are still to be merged. Kept on the heap so a deep
    // archive cannot exhaust the stack.
    struct Frame {
      Memc<LevelNode> nodes;
      int32_t first_index = 0;
      int32_t next = 0;
    };
    Memc<Frame> frames;
    Frame& top = frames.New();
    mergeLevel(ranges, top.nodes, reference);
    // Each level is placed whole before any of its children. With roots a and b at 0 and 1, and x
    // and y inside a, x and y land at 2 and 3; the children of x follow from 4, and those of b
    // come after everything below a.
    top.first_index = place(top.nodes, -1);
    while (frames.elms()) {
      Frame& f = frames.last();
      if (f.next >= f.nodes.elms()) {
        frames.removeLast();
        continue;
      }
      // Advanced before descending, so when this frame is on top again it goes on with the next
      // sibling.
      int i = f.next++;
      const Memc<PakChildrenInfo>& list = f.nodes[i].children;
      if (!list.elms()) continue;
      // Clears what the previous directory left, or sources lacking this one would contribute
      // unrelated entries.
      for (LevelRange& r : ranges) r = {0, 0};
      for (const PakChildrenInfo& c : list) ranges[c.source] = {c.first, c.count};
      // Computed while f is still valid, since adding a frame may move it.
      int parent = f.first_index + i;
      Memc<LevelNode> level;
      mergeLevel(ranges, level, reference);
      Frame& child = frames.New();  // may move f
      static_assert(IsRelocatable<Memc<LevelNode>>);
      Swap(&child.nodes, &level, sizeof(level));
      child.first_index = place(child.nodes, parent);
    }
  }

  int32_t roots() const { return roots_; }
  const Memc<PaksFile>& tree() const { return tree_; }
  Memc<PaksFile>& tree() { return tree_; }

 private:
  void mergeLevel(const Memc<LevelRange>& ranges, Memc<LevelNode>& level, bool reference) {
    if (reference) mergeReference(ranges, level);
    else merge(ranges, level);
  }

  // --- Sorted merge: all candidates of a level sorted once ---
  void merge(const Memc<LevelRange>& ranges, Memc<LevelNode>& level) {
    Memc<Candidate> candidates;
    int order = 0;
    for (int s = 0; s < srcs_.elms(); s++) {
      const LevelRange& r = ranges[s];
      for (int i = 0; i < r.count; i++) candidates.add(Candidate{&srcs_[s]->file(r.first + i), s, order++});
    }
    candidates.sort(CompareCandidate);

    // Each pass handles one run of equal names and yields at most one node. If archive 0 has
    // a.txt, archive 1 marks it removed and archive 2 has it again, the node is added, dropped,
    // then added afresh from archive 2.
    for (int g = 0; g < candidates.elms();) {
      const char16_t* name = candidates[g].file->name;
      bool last_kept = false;
      int i = g;
      for (; i < candidates.elms() && Compare(candidates[i].file->name, name, false) == 0; i++) {
        const Candidate& c = candidates[i];
        if (c.file->removed()) {
          // The child parts gathered so far go with the node, so a directory that reappears later
          // lists only what the later archives hold.
          if (last_kept) level.removeLast();
          last_kept = false;
          continue;
        }
        // A further entry of the same name reuses the node: it replaces pak and file but adds to
        // the children.
        if (!last_kept) level.New();
        LevelNode& node = level.last();
        node.pak = srcs_[c.src];
        node.file = c.file;
        if (c.file->children > 0) node.children.add(PakChildrenInfo{c.file->first_child, c.file->children, c.src});
        last_kept = true;
      }
      g = i;
    }
  }

  // --- Reference merge: sources applied one by one to a sorted list ---
  void mergeReference(const Memc<LevelRange>& ranges, Memc<LevelNode>& level) {
    for (int s = 0; s < srcs_.elms(); s++) {
      const LevelRange& r = ranges[s];
      // New names wait here until the source is done, because the binary search below needs level
      // to stay sorted.
      Memc<LevelNode> additions;
      for (int i = 0; i < r.count; i++) {
        const PakFile& e = srcs_[s]->file(r.first + i);
        int at = -1;
        for (int lo = 0, hi = level.elms(); lo < hi;) {
          int mid = (lo + hi) / 2;
          int c = Compare(e.name, level[mid].file->name, false);
          if (c == 0) {
            at = mid;
            break;
          }
          if (c < 0) hi = mid;
          else lo = mid + 1;
        }
        if (at >= 0 && e.removed()) {
          level.remove(at, true);
          continue;
        }
        if (e.removed()) continue;
        LevelNode& node = at >= 0 ? level[at] : additions.New();
        node.pak = srcs_[s];
        node.file = &e;
        if (e.children > 0) node.children.add(PakChildrenInfo{e.first_child, e.children, s});
      }
      for (LevelNode& a : additions) Swap(&level.New(), &a, sizeof(LevelNode));
      additions.clear();
      level.sort(CompareNode);
    }
  }

  // --- Placing a level: contiguous, in sorted order; returns its first index ---
  int place(const Memc<LevelNode>& level, int parent) {
    // Siblings must be contiguous and sorted by name, as find() does a binary search over
    // first_child and children.
    int first = tree_.elms();
    if (parent < 0) {
      roots_ = level.elms();
    } else {
      tree_[parent].first_child = first;
      tree_[parent].children = level.elms();
    }
    // The child range stays empty until the node's own children are placed; for a node without any
    // it remains so.
    for (const LevelNode& n : level) tree_.add(PaksFile{n.pak, n.file, 0, 0});
    return first;
  }

  Memc<const Pak*> srcs_;
  Memc<PaksFile> tree_;
  int32_t roots_ = 0;
};

// Looks at the first character alone, so "1" and "10" both switch the check on.
bool VerifySwitch() {
  const char* v = EnvGet("OV_PAK_REBUILD_VERIFY");
  return v && v[0] == '1';
}

void LogVerify(const PaksCreator& merged, const PaksCreator& reference) {
  const Memc<PaksFile>& a = merged.tree();
  const Memc<PaksFile>& b = reference.tree();
  // Entries are compared pairwise only when both counts agree; otherwise difference stays -1 and
  // no index is logged.
  bool same = merged.roots() == reference.roots() && a.elms() == b.elms();
  int difference = -1;
  if (same) {
    for (int i = 0; i < a.elms(); i++) {
      const PaksFile &x = a[i], &y = b[i];
      if (x.pak == y.pak && x.file == y.file && x.first_child == y.first_child && x.children == y.children) continue;
      difference = i;
      same = false;
      break;
    }
  }
  Str line = Str("[pak] rebuild verify: ") + (same ? "SAME" : "DIFFERENT") + " (" + int32_t(a.elms()) + " files, " +
             int32_t(merged.roots()) + " root; original " + int32_t(b.elms()) + ", " + int32_t(reference.roots());
  if (difference >= 0) line = line + "; first difference at " + int32_t(difference);
  LogLine(line + ")");
}

}  // namespace

// --- PakSet operations ---

bool PakSet::add(const Str& name, Cipher* cipher, bool rebuild_tree, int64_t offset) {
  Src src;
  PakLoadResult result = src.pak.open(name, cipher, offset);
  if (InitStepLog) {
    LogLine(Str("PakSet.add(\"") + name + "\") result=" + int32_t(result) + " files=" + int32_t(src.pak.totalFiles()));
  }
  // An incomplete archive is refused as well, and the set is left as it was.
  if (result != PAK_LOAD_OK) return false;
  src.name = name;
  src.offset = offset;
  RecursiveLockGuard guard(lock);
  // Byte-moved into its node: Pak and Str hold only pointers to their blocks.
  static_assert(IsRelocatable<decltype(src.pak), decltype(src.name), decltype(src.offset)>);
  // The node takes over the archive's blocks, and src leaves with the empty members of the new
  // node. The merged tree doesn't show the archive until rebuild() runs.
  Swap(&sources_.New(), &src, sizeof(Src));
  if (rebuild_tree) rebuild();
  return true;
}

PakSet& PakSet::addRequired(const Str& name, Cipher* cipher, bool rebuild_tree) {
  if (!add(name, cipher, rebuild_tree)) Exit(Str("Can't load Pak \"") + name + "\"");
  return *this;
}

bool PakSet::addEmoji(const Str& name, bool rebuild_tree) {
  // Held across both steps, so the last source is still the one just added; add() takes the same
  // lock again, which a recursive lock permits.
  RecursiveLockGuard guard(Paks.lock);
  if (EmojiPak) Exit(u"EmojiPak already added");
  if (!Paks.add(name, nullptr, rebuild_tree)) return false;
  EmojiPak = &Paks.sources_.elm(Paks.sources_.last()).pak;
  return true;
}

PakSet& PakSet::rebuild() {
  RecursiveLockGuard guard(lock);
  PaksCreator merged(sources_);
  merged.build(false);
  if (VerifySwitch()) {
    PaksCreator reference(sources_);
    reference.build(true);
    LogVerify(merged, reference);
  }
  roots_ = merged.roots();
  static_assert(IsRelocatable<decltype(tree_)>);
  // The old tree passes to merged and is freed with it on return. Node pointers obtained from
  // find() before this are then invalid.
  Swap(&tree_, &merged.tree(), sizeof(tree_));
  return *this;
}

PakSet& PakSet::del() {
  RecursiveLockGuard guard(lock);
  // The emoji archive lives among the sources: drop the pointer with them.
  if (this == &Paks) EmojiPak = nullptr;
  roots_ = 0;
  tree_.del();
  sources_.del();
  return *this;
}

const PaksFile* PakSet::find(const char16_t* path) const {
  // An empty path names no entry, not even the root.
  if (!path || !*path || roots_ <= 0) return nullptr;
  int first = 0, count = roots_;
  char16_t part[Pak::MaxNameUnits];
  for (;;) {
    int n = 0;
    // A component may have at most 1023 units, which leaves the last place in part for the
    // terminator.
    for (; path[n] && !IsSeparator(path[n]); n++)
      if (n >= Pak::MaxNameUnits - 1) return nullptr;
    Copy(part, path, int64_t(n) * 2);
    part[n] = 0;
    path += n;
    // Skips a single separator, so "data/ui/" finds the same node as "data/ui", while a leading or
    // doubled separator makes an empty component that is looked up like any other.
    if (*path) path++;

    const PaksFile* found = nullptr;
    for (int lo = first, hi = first + count; lo < hi;) {
      int mid = (lo + hi) / 2;
      // Must order names exactly as the merge sorted them, ignoring case, or the search would miss
      // entries.
      int c = Compare(part, tree_[mid].file->name, false);
      if (c == 0) {
        found = &tree_[mid];
        break;
      }
      if (c < 0) hi = mid;
      else lo = mid + 1;
    }
    if (!found || !*path) return found;
    // For a node without children count becomes 0, so a path that continues below it ends in null.
    first = found->first_child;
    count = found->children;
  }
}

}  // namespace OV
