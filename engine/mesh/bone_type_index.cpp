// The geometric numbering of type indexes. The chain starts of the tree are
// gathered level by level into one global list: under each parent they are
// ordered by side and by their angle around the parent's frame, bones that
// start no chain are looked through, and each level is sorted by side and by
// the position of the chain start above. Numbering the list from its end gives
// the bones of side 1 the indexes 0, 1, 2... and those of side 0 -1, -2...
//
// Map: compares | collecting | numbering
#include <cmath>

#include "engine/memory/sort.h"
#include "engine/mesh/bone_type.h"
#include "engine/mesh/skeleton.h"

namespace OV {

// --- Compares ---

namespace {
template <typename T> int Three(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }
}  // namespace

int BoneTypeIndexSetter::CompareGlobal(const void* pa, const void* pb) {
  const Bone& a = *static_cast<const Bone*>(pa);
  const Bone& b = *static_cast<const Bone*>(pb);
  if (int c = Three(a.side, b.side)) return c;
  if (int c = Three(a.parent_order, b.parent_order)) return c;
  if (int c = Three(a.depth, b.depth)) return c;
  return Three(a.order, b.order);
}

int BoneTypeIndexSetter::CompareChild(const void* pa, const void* pb) {
  const Bone& a = *static_cast<const Bone*>(pa);
  const Bone& b = *static_cast<const Bone*>(pb);
  if (int c = Three(a.side, b.side)) return c;
  return Three(a.angle, b.angle);
}

// --- Collecting ---

BoneTypeIndexSetter::BoneTypeIndexSetter(Skeleton& skel) : skel_(skel) {
  // The walk follows the children ranges: only a tree of them ends.
  if (!skel.validHierarchy()) return;
  collect(-1, BoneNone, 0, 0);
  for (int from = 0; from < list_.elms();) {
    const int to = list_.elms();
    Sort(&list_[from], to - from, int(sizeof(Bone)), CompareGlobal);
    for (int i = from; i < to; i++) {
      const Bone b = list_[i];  // collecting may move the list
      collect(b.bone, i, b.depth + 1, b.side_sign);
    }
    from = to;
  }
  number();
}

namespace {

struct Pending {
  int bone, depth, side_sign;
};

// Where child c lies seen from parent p (-1: the world), in p's frame turned
// for axial parents so that x stays the sideways axis.
Vec LocalPoint(const Skeleton& s, int p, const SkeletonBone& c) {
  const Vec point = c.type == BONE_TYPE_SHOULDER ? c.end() : c.pos;
  if (p < 0) return point;
  const SkeletonBone& b = s.bones[p];
  const Vec q = point - b.pos;
  const Vec local(Dot(q, Cross(b.perp, b.dir)), Dot(q, b.perp), Dot(q, b.dir));
  return BoneTypeAxial(b.type) ? Vec(-local.x, local.z, local.y) : local;
}

}  // namespace

// Appends the chain starts among the children of `bone` (-1: the leading
// roots) and, depth first, those below its children that start no chain. The
// walk keeps its own stack: a chain of untyped bones may be as long as the
// skeleton.
void BoneTypeIndexSetter::collect(int bone, int parent_order, int depth, int side_sign) {
  const int n = skel_.bones.elms();
  Memt<Pending, 64> stack;
  Memt<Bone, 64> children;
  stack.add({bone, depth, side_sign});
  while (stack.elms()) {
    const Pending at = stack.last();
    stack.removeLast();
    int first = 0, end = 0;
    if (at.bone < 0) {
      while (end < n && skel_.bones[end].parent == BoneNone) end++;
    } else {
      first = skel_.bones[at.bone].children_offset;
      end = first + skel_.bones[at.bone].children_num;
      if (end > n) end = n;
    }
    children.clear();
    for (int c = first; c < end; c++) {
      if (c == at.bone) continue;
      const SkeletonBone& cb = skel_.bones[c];
      Bone r{};
      r.bone = uint16_t(c);
      r.depth = uint16_t(at.depth);
      r.chain_start = cb.type != BONE_TYPE_NONE && cb.type_level == 0;
      Vec p = LocalPoint(skel_, at.bone, cb);
      int sign = at.side_sign;
      if (r.chain_start && !BoneTypeCentral(cb.type)) {
        if (!sign) sign = p.x >= 0 ? 1 : -1;
        r.side = sign > 0;
      } else {
        r.side = 1;
      }
      r.side_sign = int8_t(sign);
      if (sign < 0) p.x = -p.x;
      r.angle = std::atan2(p.x, p.z);
      if (cb.type != BONE_TYPE_FINGER && cb.type != BONE_TYPE_TOE)
        r.angle -= std::atan2(p.y, std::sqrt(p.z * p.z + p.x * p.x));
      children.add(r);
    }
    Sort(children.data(), children.elms(), int(sizeof(Bone)), CompareChild);
    for (int i = children.elms() - 1; i >= 0; i--) {
      Bone& r = children[i];
      if (!r.chain_start) continue;
      r.order = uint16_t(list_.elms());
      r.parent_order = uint16_t(parent_order);
      list_.add(r);
    }
    // Pushed in reverse, so the stack hands them out last to first, each
    // subtree whole before the next.
    for (int i = 0; i < children.elms(); i++)
      if (!children[i].chain_start) stack.add({children[i].bone, at.depth + 1, children[i].side_sign});
  }
}

// --- Numbering ---

void BoneTypeIndexSetter::number() {
  for (int i = list_.elms() - 1; i >= 0; i--) {
    const Bone& r = list_[i];
    SkeletonBone& b = skel_.bones[r.bone];
    uint16_t* counter = counters_[b.type < BONE_TYPE_NUM ? int(b.type) : int(BONE_TYPE_NONE)];
    b.type_index = int8_t(r.side ? counter[1] : -1 - counter[0]);
    counter[r.side]++;
  }
  for (int i = 0; i < skel_.bones.elms(); i++) {
    SkeletonBone& b = skel_.bones[i];
    if (!b.type_level) continue;
    b.type_index = 0;
    for (int p = skel_.parentOf(i); p >= 0; p = skel_.parentOf(p))
      if (skel_.bones[p].type == b.type) {
        b.type_index = skel_.bones[p].type_index;
        break;
      }
  }
}

}  // namespace OV
