// Material and bone weight sets: the five-float material blend record, and
// the merge of slots that name the same material or bone.
#include <cmath>
#include <cstdint>

#include "engine/math/scalar.h"
#include "engine/math/vec4.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

// --- The five-float blend record ---

MtrlBlend& MtrlBlend::abs() {
  for (float& v : w) v = std::fabs(v);
  return *this;
}

bool Equal(const MtrlBlend& a, const MtrlBlend& b) {
  for (int i = 0; i < 5; i++)
    if (!Equal(a.w[i], b.w[i])) return false;
  return true;
}

// --- Merging slots ---

namespace {

// Slots 3, 2, 1 in turn give their weight to the first earlier slot with the
// same id; then the pairs are sorted by weight, descending, equal weights by id
// descending (insertion from the back).
template <typename ID> void MergeSlots(ID (&id)[4], uint8_t (&w)[4]) {
  for (int s = 3; s >= 1; s--) {
    if (!w[s]) continue;
    for (int t = s - 1; t >= 0; t--) {
      if (id[t] != id[s]) continue;
      w[t] = uint8_t(w[t] + w[s] > 255 ? 255 : w[t] + w[s]);
      w[s] = 0;
      id[s] = 0;
      break;
    }
  }
  for (int i = 1; i < 4; i++)
    for (int j = i; j > 0; j--) {
      bool before = w[j] > w[j - 1] || (w[j] == w[j - 1] && id[j] > id[j - 1]);
      if (!before) break;
      std::swap(w[j], w[j - 1]);
      std::swap(id[j], id[j - 1]);
    }
}

}  // namespace

void MtrlBlendMerge(VecB4& materials, VecB4& weights) {
  uint8_t id[4] = {materials.x, materials.y, materials.z, materials.w};
  uint8_t w[4] = {weights.x, weights.y, weights.z, weights.w};
  MergeSlots(id, w);
  materials = {id[0], id[1], id[2], id[3]};
  weights = {w[0], w[1], w[2], w[3]};
}

void BoneWeightsMerge(VecUS4& bones, VecB4& weights) {
  uint16_t id[4] = {bones.x, bones.y, bones.z, bones.w};
  uint8_t w[4] = {weights.x, weights.y, weights.z, weights.w};
  MergeSlots(id, w);
  bones = {id[0], id[1], id[2], id[3]};
  weights = {w[0], w[1], w[2], w[3]};
}

}  // namespace OV
