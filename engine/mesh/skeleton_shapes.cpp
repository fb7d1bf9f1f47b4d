// The capsules of bones from files that stored none: each bone's capsule runs
// from its start to its end (or along a chain of single children that carry
// on its line), and grows to meet the capsules of the bones it joins.
#include <cmath>

#include "engine/mesh/skeleton.h"

namespace OV {

namespace {

bool Central(const SkeletonBone& b) {
  return b.type == BONE_TYPE_SPINE || b.type == BONE_TYPE_NECK || b.type == BONE_TYPE_HEAD;
}

float Reach(const SkeletonBone& b) {
  const float w = b.width * b.length, half = b.length * 0.5f;
  return w < half ? w : half;
}

float Min(float a, float b) { return a < b ? a : b; }

// One past the last child, within the list.
int LastChild(const SkeletonBone& b, int n) {
  const int end = b.children_offset + b.children_num;
  return end < n ? end : n;
}

// Where the capsule of bone b ends: its own end, or, when flag bit 0 asks for
// it, the end of the chain of children that each carry on the line alone.
Vec ShapeEnd(const Skeleton& s, int b) {
  Vec to = s.bones[b].end();
  if (!(s.bones[b].flags & 1)) return to;
  const int n = s.bones.elms();
  for (int c = b, steps = 0; s.bones[c].children_num && steps < n; steps++) {
    const SkeletonBone& cb = s.bones[c];
    int found = -1, qualified = 0;
    const int end = LastChild(cb, n);
    for (int k = end - 1; k >= cb.children_offset; k--) {
      const SkeletonBone& child = s.bones[k];
      const Vec d = child.pos - cb.pos;
      const float along = Dot(cb.dir, d) / cb.length;
      const float side = (d - cb.dir * Dot(d, cb.dir)).length() / (cb.width * cb.length);
      if (along > side * side + 0.5f) {
        qualified++;
        found = k;
      }
    }
    if (qualified != 1) break;
    if (s.bones[found].flags & 1) return s.bones[found].pos;
    to = s.bones[found].end();
    c = found;
  }
  return to;
}

}  // namespace

Skeleton& Skeleton::buildLegacyBoneShapes() {
  const int n = bones.elms();
  for (int i = n - 1; i >= 0; i--) {
    SkeletonBone& b = bones[i];
    const Vec from = b.pos, to = ShapeEnd(*this, i);
    const float r0 = b.length * b.width;
    const float r = Min(r0, b.length * 0.5f);
    Vec axis = to - from;
    const float len = axis.normalize();
    float h = len > 2 * r0 ? len : 2 * r0;
    Vec center = b.offset + (from + to) * 0.5f;

    float grow = 0;
    const int end = LastChild(b, n);
    for (int k = b.children_offset; k < end; k++) {
      const SkeletonBone& x = bones[k];
      if (!Equal(x.pos, to) && !(Central(b) && Central(x))) continue;
      const float e = Min(r, Reach(x)) - Dist(b.offset + to, x.offset + x.pos);
      if (e > grow) grow = e;
    }
    if (grow > 0) {
      h += grow;
      center += axis * (grow / 2);
    }

    const int p = parentOf(i);
    if (p >= 0) {
      const SkeletonBone& pb = bones[p];
      float back = 0;
      if (!b.type_level && (b.type == BONE_TYPE_UPPER_LEG || b.type == BONE_TYPE_EAR || b.type == BONE_TYPE_TAIL))
        back = r;
      else if (Equal(pb.end(), from) || (Central(b) && Central(pb)))
        back = Min(r, Reach(pb)) - Dist(b.offset + from, pb.offset + pb.end());
      if (back > 0) {
        h += back;
        center -= axis * (back / 2);
      }
    }
    b.shape = Capsule(r0, h, center, axis);
  }
  return *this;
}

}  // namespace OV
