// Skeleton: construction, finding bones, distances in the bone tree, sorting
// old bone lists into parents-first order, the hierarchy check every load
// makes, and the "Skeleton" cache.
//
// Map: life | finding | distances | sorting | hierarchy check | resizing | caches
#include "engine/mesh/skeleton.h"

#include "engine/base/text.h"
#include "engine/mesh/animation.h"

namespace OV {

// --- Life ---

namespace {
bool LoadSkelAnim(void* data, const Str& name, void* user) {
  return static_cast<SkelAnim*>(data)->bind(name, *static_cast<const Skeleton*>(user));
}
}  // namespace

Skeleton::Skeleton() : anims("Animation", 8) { anims.setLoader(LoadSkelAnim, this); }

Skeleton::~Skeleton() {
  anims.del();
  del();
}

Skeleton& Skeleton::del() {
  anims.del();
  bones.del();
  slots.del();
  aux.del();
  return *this;
}

// --- Finding ---

int Skeleton::findBone(const char* name, int type, int type_index, int type_level) const {
  if (!type) {
    for (int i = bones.elms() - 1; i >= 0; i--)
      if (Compare(bones[i].name, name) == 0) return i;
    return -1;
  }
  int best = -1, best_score = 0;
  for (int i = bones.elms() - 1; i >= 0; i--) {
    const SkeletonBone& b = bones[i];
    const bool same_name = Compare(b.name, name) == 0;
    int score = same_name;
    if (b.type == type && b.type_index == type_index) score = same_name + (b.type_level == type_level ? 2 : 0);
    if (score <= best_score) continue;
    best = i;
    best_score = score;
    if (score == 3) break;
  }
  return best;
}

// --- Distances ---

int Skeleton::hierarchyDistance(int a, int b) const {
  const int n = bones.elms();
  auto depth = [&](int x) {
    if (uint32_t(x) >= uint32_t(n)) return 0;
    int d = 1;
    for (int p = parentOf(x); p >= 0; p = parentOf(p)) d++;
    return d;
  };
  const int da = depth(a), db = depth(b);
  if (!da) return db;
  if (!db) return da;
  const int m = da < db ? da : db;
  for (int i = da; i > m; i--) a = parentOf(a);
  for (int i = db; i > m; i--) b = parentOf(b);
  const int climb = (da - m) + (db - m);
  if (a == b) return climb;
  for (int k = 1; k < m; k++) {
    a = parentOf(a);
    b = parentOf(b);
    if (a == b) return climb + 2 * k;
  }
  return da + db;
}

// --- Sorting ---

Skeleton& Skeleton::sortBones(MemPtr<uint16_t> old_to_new) {
  const int n = bones.elms();
  const int scanned = n < 0xFFFF ? n : 0xFFFF;
  for (SkeletonBone& b : bones) b.children_offset = 0, b.children_num = 0;

  // Each bone's children in index order, as one linked list per parent.
  Memt<int32_t, 256> first_child, next_sibling, last_child;
  first_child.setNum(n);
  next_sibling.setNum(n);
  last_child.setNum(n);
  for (int i = 0; i < n; i++) first_child[i] = next_sibling[i] = last_child[i] = -1;
  for (int i = 0; i < scanned; i++) {
    const int p = bones[i].parent;
    if (p >= n || p == i) continue;
    if (last_child[p] < 0) first_child[p] = i;
    else next_sibling[last_child[p]] = i;
    last_child[p] = i;
  }

  // Roots first; then each bone in turn, depth first, appends all its children
  // together, so every range is contiguous.
  Memt<int32_t, 256> order, stack;
  for (int i = 0; i < scanned; i++)
    if (bones[i].parent == BoneNone) order.add(i);
  for (int i = order.elms() - 1; i >= 0; i--) stack.add(order[i]);
  while (stack.elms()) {
    const int b = stack.last();
    stack.removeLast();
    const int from = order.elms();
    bones[b].children_offset = uint16_t(from);
    for (int c = first_child[b]; c >= 0; c = next_sibling[c]) {
      order.add(c);
      bones[b].children_num++;
    }
    for (int i = order.elms() - 1; i >= from; i--) stack.add(order[i]);
  }

  Memt<uint16_t, 256> remap;
  remap.setNum(n);
  for (int i = 0; i < n; i++) remap[i] = BoneNone;
  Mems<SkeletonBone> sorted;
  sorted.setNum(order.elms());
  for (int i = 0; i < order.elms(); i++) {
    sorted[i] = bones[order[i]];
    remap[order[i]] = uint16_t(i);
  }
  auto through = [&](uint16_t& index) { index = index < n ? remap[index] : BoneNone; };
  for (SkeletonBone& b : sorted) through(b.parent);
  for (SkeletonSlot& s : slots) {
    through(s.bone);
    through(s.second_bone);
  }
  SkeletonBone* block = nullptr;
  int32_t count = 0;
  sorted.swapBlock(block, count);
  bones.swapBlock(block, count);
  sorted.swapBlock(block, count);  // the old bones, freed with it

  if (old_to_new.mode() != PTR) {
    old_to_new.setNum(n);
    for (int i = 0; i < n; i++) old_to_new[i] = remap[i];
  }
  return *this;
}

// --- Hierarchy check ---

// Parents are none or lower indexes; every children range lies inside the
// list; no bone is in two ranges, and no bone is in a range below itself.
bool Skeleton::validHierarchy() const {
  const int n = bones.elms();
  if (n > 0xFFFF) return false;  // 0xFFFF names no bone
  Memt<int32_t, 256> range_parent;
  range_parent.setNum(n);
  for (int i = 0; i < n; i++) range_parent[i] = -1;
  for (int i = 0; i < n; i++) {
    const SkeletonBone& b = bones[i];
    if (b.parent != BoneNone && b.parent >= i) return false;
    if (!b.children_num) continue;
    if (b.children_offset + b.children_num > n) return false;
    for (int c = b.children_offset; c < b.children_offset + b.children_num; c++) {
      if (range_parent[c] >= 0 || c == i) return false;
      range_parent[c] = i;
    }
  }
  // Each bone has at most one range above it: a cycle is a walk up those
  // that comes back to where it started.
  Memt<uint8_t, 256> state;  // 0 not seen, 1 on the current walk, 2 leads to a top
  state.setNum(n);
  for (int i = 0; i < n; i++) state[i] = 0;
  for (int i = 0; i < n; i++) {
    int at = i;
    while (at >= 0 && !state[at]) {
      state[at] = 1;
      at = range_parent[at];
    }
    if (at >= 0 && state[at] == 1) return false;
    for (at = i; at >= 0 && state[at] == 1; at = range_parent[at]) state[at] = 2;
  }
  return true;
}

// --- Resizing ---

Skeleton& Skeleton::setBoneCount(int n) {
  bones.setNum(n);
  return *this;
}
Skeleton& Skeleton::setSlotCount(int n) {
  slots.setNum(n);
  return *this;
}
Skeleton& Skeleton::setAuxCount(int n) {
  aux.setNum(n);
  return *this;
}

// --- Caches ---

template <>
bool ClassFunc<Skeleton>::LoadName(void* data, const Str& name) {
  return static_cast<Skeleton*>(data)->load(name);
}

// Bindings come only through a skeleton's own cache, which passes the skeleton.
template <>
bool ClassFunc<SkelAnim>::LoadName(void*, const Str&) {
  return false;
}

Cache<Skeleton>& SkeletonCache() {
  static Cache<Skeleton> cache("Skeleton", 64);
  return cache;
}

void ReleaseAnimationCaches() {
  SkeletonCache().del();
  AnimationCache().del();
}

}  // namespace OV
