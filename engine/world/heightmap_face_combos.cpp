// Face material combinations of the heightmap mesh build: which materials a
// face blends, merging combinations within a cost budget, the blend weights
// of a vertex in its part, and the parts' materials.
#include <cstring>

#include "engine/file/cache.h"
#include "engine/memory/sort.h"
#include "engine/mesh/mesh.h"
#include "engine/world/heightmap.h"
#include "engine/world/heightmap_mesh_builder.h"

namespace OV {

namespace {

// Below this share of the strongest materials' total a material is dropped from the face.
constexpr int PruneRatio = 256;

// A palette index with its weight added up over the corners of one face.
struct Ranked {
  int index, total;
};

// The merged key stays in descending order of index, without repeats.
void Merge(MtrlCombo& t, const MtrlCombo& s) {
  // The two must have at most five materials between them, as nothing here checks for room;
  // mergeCombos sees to that. Merging {5, 4} into {7, 4, 1} puts 5 in second place and skips 4,
  // giving {7, 5, 4, 1}.
  t.uses = uint16_t(t.uses + s.uses);
  for (int k = 0; k < s.mtrls; k++) {
    const uint8_t m = s.mtrl[k];
    if (t.has(m)) continue;
    int at = 0;
    while (at < t.mtrls && t.mtrl[at] > m) at++;
    for (int j = t.mtrls; j > at; j--) t.mtrl[j] = t.mtrl[j - 1];
    t.mtrl[at] = m;
    t.mtrls++;
  }
}

// Larger uses first, then more materials; ties by creation, so the order is fixed.
int CompareForMerge(const void* a, const void* b, void* user) {
  // The sort moves positions in the order list and leaves the records where they are, so creation
  // positions stay valid.
  const MtrlComboSet& set = *static_cast<const MtrlComboSet*>(user);
  const MtrlCombo& x = set.records[*static_cast<const uint16_t*>(a)];
  const MtrlCombo& y = set.records[*static_cast<const uint16_t*>(b)];
  if (x.uses != y.uses) return x.uses > y.uses ? -1 : 1;
  if (x.mtrls != y.mtrls) return x.mtrls > y.mtrls ? -1 : 1;
  return x.index < y.index ? -1 : (x.index > y.index);
}

}  // namespace

// --- The combination of a face ---

int HeightmapMeshBuilder::faceCombo(const VecI2* corners, int n, int uses) {
  uint8_t key[5] = {};
  const uint8_t* slots[4];
  const uint8_t* weights[4];
  bool empty = false;
  for (int c = 0; c < n; c++) {
    // Index records are packed res to a row, while the builder's weights have a fixed row length
    // of Stride, so the two offsets differ.
    slots[c] = map->indexes + 5 * (corners[c].x + corners[c].y * res);
    weights[c] = weight[corners[c].x + corners[c].y * Stride];
    // One corner without any material is enough to leave the key of the whole face at zeros.
    empty = empty || !(slots[c][0] | slots[c][1] | slots[c][2] | slots[c][3] | slots[c][4]);
  }
  if (!empty) {
    // The accumulator has one entry per palette index and must be all zero on entry. A material
    // shared by several corners or slots adds up in one entry.
    for (int c = 0; c < n; c++)
      for (int k = 0; k < 5; k++) accumulator[slots[c][k]] += weights[c][k];
    Ranked list[5];
    int kept = 0;
    for (int c = n - 1; c >= 0; c--)
      for (int k = 4; k >= 0; k--) {
        const int index = slots[c][k];
        const int total = accumulator[index];
        // Clearing the entry does two jobs: a material met again has total 0 and is not listed
        // twice, and the accumulator is zero again for the next face. Index 0 is cleared before it
        // is skipped for the same reason.
        accumulator[index] = 0;
        if (!total || !index) continue;
        int at = 0;
        while (at < kept && list[at].total >= total) at++;
        // The list holds the five largest totals in descending order. On a tie the one met first
        // stays ahead, so the direction of the loops decides which of two equal materials
        // survives.
        if (at >= 5) continue;
        if (kept < 5) kept++;
        for (int j = kept - 1; j > at; j--) list[j] = list[j - 1];
        list[at] = {index, total};
      }
    int sum = kept ? list[0].total : 0;
    for (int j = 1; j < kept; j++) {
      // Totals 1000, 20 and 3 keep two materials: 1000 is below 256 * 20 = 5120, but 1020 is not
      // below 256 * 3 = 768. Everything further down the list is no larger, so the cut ends it
      // there.
      if (sum >= PruneRatio * list[j].total) {
        kept = j;
        break;
      }
      sum += list[j].total;
    }
    for (int j = 0; j < kept; j++) key[j] = uint8_t(list[j].index);
    // Descending index order gives faces with the same materials the same key, whatever their
    // strengths: 2, 9, 5 and 5, 2, 9 both become 9, 5, 2.
    for (int j = 1; j < kept; j++)  // at most five: insertion
      for (int i = j; i > 0 && key[i] > key[i - 1]; i--) {
        const uint8_t t = key[i];
        key[i] = key[i - 1];
        key[i - 1] = t;
      }
  }
  const int position = GetMtrlComboPosition(combos, key);
  MtrlCombo& combo = combos[position];
  combo.uses = uint16_t(combo.uses + uses);
  return position;
}

int HeightmapMeshBuilder::quadCombo(int x0, int y0, int x1, int y1) {
  const VecI2 corners[4] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  // A quad counts as two uses and a triangle as one, so uses measures triangles.
  return faceCombo(corners, 4, 2);
}

int HeightmapMeshBuilder::triangleCombo(const VecI2& a, const VecI2& b, const VecI2& c) {
  const VecI2 corners[3] = {a, b, c};
  return faceCombo(corners, 3, 1);
}

// --- Merging ---

void HeightmapMeshBuilder::mergeCombos() {
  MtrlComboSet& set = combos;
  Sort(set.order.data(), set.elms(), int(sizeof(uint16_t)), &set, CompareForMerge);
  int64_t budget = 0;
  // The budget is the sum of uses times materials before merging: 100 uses of 3 materials and 10
  // uses of 2 allow an added cost of 320 for the whole pass.
  for (int i = 0; i < set.elms(); i++) budget += int64_t(set[i].uses) * set[i].mtrls;

  for (int i = set.elms() - 1; i >= 1; i--) {
    MtrlCombo& s = set[i];
    if (!s.mtrls) continue;
    int best = -1;
    int64_t best_cost = 0;
    for (int j = i - 1; j >= 0; j--) {
      const MtrlCombo& t = set[j];
      if (!t.mtrls) continue;
      const int t_lacks = s.lacking(t), s_lacks = t.lacking(s);
      if (t.mtrls + t_lacks >= 6) continue;  // a part draws at most five materials
      // The cost is the materials each side's faces would gain. For s = {5, 3} with 10 uses and t
      // = {5, 4, 1} with 100, s gains 2 and t gains 1, so it is 10 * 2 + 100 * 1 = 120.
      const int64_t cost = int64_t(s.uses) * s_lacks + int64_t(t.uses) * t_lacks;
      if (best < 0 || cost < best_cost) best = j, best_cost = cost;
    }
    if (best < 0 || best_cost > budget) continue;
    MtrlCombo& t = set[best];
    Merge(t, s);
    // The merged record leaves the order list but stays among the records, and its index now
    // points to the one that took it in. finalCombo follows these links.
    s.index = t.index;
    set.removeKeepOrder(i);
    // The uses of t have grown, so it moves up until the sorted order holds again; the outer loop
    // relies on it to meet the least used combinations first.
    for (int j = best; j > 0; j--) {
      const MtrlCombo& before = set[j - 1];
      if (before.uses > t.uses || (before.uses == t.uses && before.mtrls >= t.mtrls)) break;
      const uint16_t moved = set.order[j];
      set.order[j] = set.order[j - 1];
      set.order[j - 1] = moved;
    }
    budget -= best_cost;
  }

  // Every combination made this level, by its position at creation, to its part.
  partOf.setNum(set.created());
  for (int p = 0; p < set.elms(); p++) partOf[set.order[p]] = uint16_t(p);
  // The loop above filled in the surviving combinations only. A merged one takes the part of the
  // survivor at the end of its links.
  for (int c = 0; c < set.created(); c++) partOf[c] = partOf[finalCombo(c)];
}

int HeightmapMeshBuilder::finalCombo(int creation) {
  // A survivor is a record whose index is its own position. If 4 was merged into 2 and 2 into 0,
  // the walk from 4 ends at 0, and the loop below points 4 and 2 straight at 0 to shorten later
  // walks.
  int end = creation;
  while (combos.byCreation(end).index != end) end = combos.byCreation(end).index;
  for (int c = creation; c != end;) {
    const int next = combos.byCreation(c).index;
    combos.byCreation(c).index = uint16_t(end);
    c = next;
  }
  return end;
}

// --- Blend weights and part materials ---

VecB4 HeightmapMeshBuilder::blendWeights(int v, const MtrlCombo& part) const {
  // v counts vertices in rows of Stride, so it is split into x and y to find the record in rows of
  // res.
  const uint8_t* slot = map->indexes + 5 * ((v % Stride) + (v / Stride) * res);
  int w[5] = {};
  // The weights come out in the part's material order, not the vertex's slot order. A part
  // material the vertex does not have keeps weight 0.
  for (int k = 0; k < 5 && part.mtrl[k]; k++)
    for (int s = 0; s < 5; s++)
      if (slot[s] == part.mtrl[k]) {
        w[k] = weight[v][s];
        break;
      }
  return MtrlBlendToVecB4(w);
}

void HeightmapMeshBuilder::setPartMaterials(Mesh& mesh) const {
  const MaterialPalette& palette = map->palette;
  MaterialCache().lockList();
  // key runs on across the levels, while the parts of each level are taken from last to first.
  // With levelKeys 3 and 2, keys 0, 1, 2 go to parts 2, 1, 0 of the first level and keys 3, 4 to
  // parts 1, 0 of the second.
  int key = 0;
  for (int l = 0; l < mesh.levels() && l < levelKeys.elms(); l++) {
    MeshLod& lod = mesh.lod(l);
    for (int p = levelKeys[l] - 1; p >= 0; p--, key++) {
      MaterialPtr list[5];
      for (int k = 0; k < 5; k++) {
        const int index = partKeys[key].mtrl[k];
        // An index past the end of the palette leaves that entry of the list empty.
        if (index < palette.entries.elms()) list[k] = palette.entries[index].material;
      }
      lod.parts[p].setMaterials(list, -1);
    }
  }
  MaterialCache().unlockList();
}

}  // namespace OV
