// Heightmap::buildMesh: the terrain mesh of a heightmap, up to four levels of
// detail, each a regular grid of the heightmap's vertexes at step 2^L cut into
// one part per material combination.
//
// Steps: the vertex pass (weight bytes, normals, roughness, ambient occlusion)
// | per level: normal filter, level heights, faces and their combinations,
// merging, vertex numbers, parts, vertexes, triangles, empty parts | finishing
// (part materials, bounds, empty levels) | the material sort.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/misc/integer.h"
#include "engine/mesh/mesh.h"
#include "engine/world/heightmap.h"
#include "engine/world/heightmap_mesh_builder.h"

namespace OV {

static_assert(sizeof(HeightmapMeshBuilder) + HeightmapMeshBuilder::ScratchBytes <= (2 << 20),
              "one build's state must stay within 2 MiB of a worker");

namespace {

constexpr uint64_t SingleMaterialParts = MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR | MESH_TRI_INDEX;
constexpr uint64_t BlendedParts = SingleMaterialParts | MESH_VTX_MATERIAL;
constexpr int Stride = HeightmapMeshBuilder::Stride;
using LevelGrid = HeightmapLevelGrid;

// Truncated toward zero and clamped to 0..255; not a number gives 0.
uint8_t ByteOf(float v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : uint8_t(v);
}

// Outside data may hold heights that are not numbers or far beyond any terrain.
float Sanitised(float h) {
  if (h != h) return 0;
  return std::clamp(h, -HeightmapMeshBuilder::HeightLimit, HeightmapMeshBuilder::HeightLimit);
}

// The rows of a soft image's first mip, its start and pitch found once: per
// pixel they cost more than the read.
struct SoftRows {
  uint8_t* data;
  int64_t pitch;
  explicit SoftRows(const Image& image) : data(image.mipData(0)), pitch(image.softPitch(0)) {}
  uint8_t* operator[](int y) const { return data + int64_t(y) * pitch; }
  float f32(int x, int y) const { return reinterpret_cast<const float*>((*this)[y])[x]; }
};


// The faces of a level in their fixed order: blocks (rows outer), then for each
// p the four edge-fan triangles, then for each k the four inner-fan triangles.
template <typename Block, typename Triangle>
void WalkFaces(HeightmapMeshBuilder& b, const LevelGrid& g, Block&& block, Triangle&& triangle) {
  const int first = g.level ? 1 : 0, end = g.level ? g.m - 1 : g.m;
  for (int by = first; by < end; by++)
    for (int bx = first; bx < end; bx++) {
      const int x0 = bx * g.s, y0 = by * g.s;
      block(b.blockCombo[by * HeightmapMeshBuilder::Blocks + bx], x0, y0, x0 + g.s, y0 + g.s);
    }
  if (!g.level) return;
  const int s = g.s, r = g.r;
  for (int p = 0, i = 0; p < r; p += g.e, i++) {
    int c = (p + g.half) / s * s;
    if (c < 1) c = s;
    if (c >= r) c = r - s;
    triangle(b.edgeFan[0][i], VecI2(p + g.e, 0), VecI2(p, 0), VecI2(c, s));
    triangle(b.edgeFan[1][i], VecI2(p, r), VecI2(p + g.e, r), VecI2(c, r - s));
    triangle(b.edgeFan[2][i], VecI2(0, p), VecI2(0, p + g.e), VecI2(s, c));
    triangle(b.edgeFan[3][i], VecI2(r, p + g.e), VecI2(r, p), VecI2(r - s, c));
  }
  for (int k = 1; k <= g.m - 2; k++) {
    const int a = k * s, bb = a + s, q = (2 * k + 1) * g.half;
    triangle(b.innerFan[0][k], VecI2(a, s), VecI2(bb, s), VecI2(q, 0));
    triangle(b.innerFan[1][k], VecI2(bb, r - s), VecI2(a, r - s), VecI2(q, r));
    triangle(b.innerFan[2][k], VecI2(s, bb), VecI2(s, a), VecI2(0, q));
    triangle(b.innerFan[3][k], VecI2(r - s, a), VecI2(r - s, bb), VecI2(r, q));
  }
}

}  // namespace

HeightmapMeshBuilder& ThreadHeightmapMeshBuilder() {
  struct Holder {
    HeightmapMeshBuilder* builder = nullptr;
    ~Holder() { delete builder; }
  };
  static thread_local Holder holder;
  if (!holder.builder) holder.builder = new HeightmapMeshBuilder;
  return *holder.builder;
}

// --- Vertex pass ---

void HeightmapMeshBuilder::vertexPass() {
  const Heightmap& hm = *map;
  const float inv = 1.0f / float(res - 1);
  for (int i = 0; i < res; i++) frac[i] = float(i) * inv;
  baseHeights.createOrExit(res, res, 1, IMAGE_F32, IMAGE_SOFT, 1);
  const SoftRows base_rows(baseHeights), heights(hm.heights), weights(hm.weights);
  for (int y = 0; y < res; y++) {
    float* base = reinterpret_cast<float*>(base_rows[y]);
    for (int x = 0; x < res; x++) base[x] = height[x + y * Stride] = Sanitised(heights.f32(x, y));
  }

  const bool floats = hm.weights.hwType == IMAGE_F32_4, bytes = hm.weights.hwType == IMAGE_R8G8B8A8;
  const float up = 2.0f / float(res - 1);
  const float k_rise = 0.3332f / up;
  auto H = [&](int x, int y) { return height[x + y * Stride]; };
  lowest = 3.4028235e38f;
  highest = -3.4028235e38f;
  double rough_sum = 0;
  int terms = 0;
  for (int y = 0; y < res; y++)
    for (int x = 0; x < res; x++) {
      const int v = x + y * Stride;
      uint8_t* w = weight[v];
      std::memset(w, 0, 5);
      if (floats) {
        const float* f = reinterpret_cast<const float*>(weights[y]) + 4 * x;
        for (int k = 0; k < 4; k++) w[k] = ByteOf(f[k] * 255 + 0.5f);
        w[4] = ByteOf(255.5f - 255 * (f[0] + f[1] + f[2] + f[3]));
      } else if (bytes) {
        const uint8_t* b = weights[y] + 4 * x;
        const int sum = b[0] + b[1] + b[2] + b[3];
        std::memcpy(w, b, 4);
        w[4] = uint8_t(sum < 255 ? 255 - sum : 0);
      }

      const float h = H(x, y);
      lowest = std::min(lowest, h);
      highest = std::max(highest, h);

      const float dx = x == 0 ? 2 * (h - H(1, y)) : x == res - 1 ? 2 * (H(res - 2, y) - h) : H(x - 1, y) - H(x + 1, y);
      const float dz = y == 0 ? 2 * (h - H(x, 1)) : y == res - 1 ? 2 * (H(x, res - 2) - h) : H(x, y - 1) - H(x, y + 1);
      normal[v] = Vec(dx, up, dz).normalizeFast();

      if (x > 0 && x < res - 1) rough_sum += std::fabs(h - (H(x - 1, y) + H(x + 1, y)) / 2), terms++;
      if (y > 0 && y < res - 1) rough_sum += std::fabs(h - (H(x, y - 1) + H(x, y + 1)) / 2), terms++;

      // Ambient occlusion: how far the samples around rise above the tangent plane.
      float occluded = 0, total = 0;
      for (int j = -6; j <= 6; j += 2)
        for (int i = -6; i <= 6; i += 2) {
          const int d2 = i * i + j * j;
          if (d2 >= 49 || unsigned(x + i) >= unsigned(res) || unsigned(y + j) >= unsigned(res)) continue;
          const float sample_weight = float(49 - d2);
          total += sample_weight;
          const float rise = H(x + i, y + j) - h + float(i) * dx / 2 + float(j) * dz / 2;
          if (rise > 0) occluded += std::min(rise * k_rise, 1.0f) * sample_weight;
        }
      occlusion[v] = ByteOf(255.5f - 255 * occluded / total);
    }
  roughness = terms ? rough_sum * double(res - 1) * double(res - 1) / 4 / terms : 0;
}

// --- Normal filter (levels 1 and up) ---

void HeightmapMeshBuilder::filterNormals(int s, int e) {
  std::memcpy(normalBefore, normal, sizeof(Vec) * size_t(Stride) * size_t(res));
  const Vec* before = normalBefore;
  const int o = s / 2;
  for (int y = s; y <= res - 1 - s; y += s)
    for (int x = s; x <= res - 1 - s; x += s) {
      const int v = x + y * Stride, dy = o * Stride;
      const Vec sum = before[v] * 65536.0f +
                      (before[v - o] + before[v + o] + before[v - dy] + before[v + dy]) * 10922.0f +
                      (before[v - o - dy] + before[v + o - dy] + before[v - o + dy] + before[v + o + dy]) * 1820.0f;
      normal[v] = sum * 8.583396e-6f;
    }
  const int t = std::max(1, (e + 1) / 2), last = res - 1;
  auto average = [&](int start, int end, auto at) {
    Vec sum(0, 0, 0);
    int n = 0;
    for (int q = start; q <= end; q += t, n++) sum += before[at(q)];
    return sum / float(n);
  };
  for (int p = 0; p < res; p += e) {
    const int start = std::max(0, p - 3 * t), end = std::min(last, p + 3 * t);
    const Vec row0 = average(start, end, [](int q) { return q; });
    const Vec row_last = average(start, end, [&](int q) { return q + last * Stride; });
    const Vec col0 = average(start, end, [](int q) { return q * Stride; });
    const Vec col_last = average(start, end, [&](int q) { return last + q * Stride; });
    normal[p] = row0;
    normal[p + last * Stride] = row_last;
    normal[p * Stride] = col0;
    normal[last + p * Stride] = col_last;
  }
}

const Image& HeightmapMeshBuilder::shrinkHeights(int level) {
  const Image& src = level == 1 ? baseHeights : levelHeights[(level - 1) & 1];
  Image& dest = levelHeights[level & 1];
  const int w = (res >> level) | 1;
  src.copyOrExit(dest, w, w, 1, IMAGE_F32, IMAGE_SOFT, 1, FILTER_LINEAR, IC_ALIGN_CORNERS, FILTER_BEST);
  return dest;
}

// --- One level ---

void HeightmapMeshBuilder::buildLevel(Mesh& mesh, int level, const Image& level_heights) {
  const LevelGrid g(res, level);
  MeshLod& lod = mesh.lod(level);
  chooseParts(g);
  createParts(lod);
  writeVertexes(lod, g, level_heights);
  writeTriangles(lod, g);
  dropEmptyParts(lod);
}

// Faces get their combinations, which are merged; then each face its part and
// its corners their numbers in it.
void HeightmapMeshBuilder::chooseParts(const LevelGrid& g) {
  for (int y = 0; y < res; y++)
    for (int x = 0; x < res; x++) vmc[x + y * Stride].empty();
  combos.clear();
  WalkFaces(*this, g, [&](uint16_t& c, int x0, int y0, int x1, int y1) { c = uint16_t(quadCombo(x0, y0, x1, y1)); },
            [&](uint16_t& c, VecI2 a, VecI2 b, VecI2 d) { c = uint16_t(triangleCombo(a, b, d)); });
  mergeCombos();
  WalkFaces(*this, g, [&](uint16_t& c, int, int, int, int) { c = partOf[c]; },
            [&](uint16_t& c, VecI2, VecI2, VecI2) { c = partOf[c]; });
  WalkFaces(
      *this, g,
      [&](uint16_t& c, int x0, int y0, int x1, int y1) {
        const VecI2 corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        numberCorners(c, corners, 4, 2);
      },
      [&](uint16_t& c, VecI2 a, VecI2 b, VecI2 d) {
        const VecI2 corners[3] = {a, b, d};
        numberCorners(c, corners, 3, 1);
      });
}

// One part per final combination; the one without material gets no geometry (a hole).
void HeightmapMeshBuilder::createParts(MeshLod& lod) {
  const int parts = combos.elms();
  if (lod.parts.elms() != parts) lod.create(parts);
  written.setNum(parts);
  for (int p = 0; p < parts; p++) {
    const MtrlCombo& c = combos[p];
    MeshBase& base = lod.parts[p].base;
    written[p] = 0;
    if (!c.mtrl[0]) {
      base.create(0, 0, 0, 0, SingleMaterialParts);
      continue;
    }
    base.create(c.vtxs, 0, c.uses, 0, c.mtrls >= 2 ? BlendedParts : SingleMaterialParts);
  }
}

// Rows from the last to the first, columns likewise; one vertex per part of the record.
void HeightmapMeshBuilder::writeVertexes(MeshLod& lod, const LevelGrid& g, const Image& level_heights) {
  const SoftRows level_rows(level_heights);
  for (int y = res - 1; y >= 0; y--)
    for (int x = res - 1; x >= 0; x--) {
      const int v = x + y * Stride;
      const VtxMtrlCombo& rec = vmc[v];
      const bool border = x == 0 || y == 0 || x == res - 1 || y == res - 1;
      for (int k = 0; k < VtxMtrlCombo::Slots && rec.slots[k].combo != VtxMtrlCombo::End; k++) {
        const int p = rec.slots[k].combo, n = rec.slots[k].number;
        MeshBase& base = lod.parts[p].base;
        if (!base.vtxs) continue;
        const float h = border ? height[v] : level_rows.f32(x / g.s, y / g.s);
        base.vtxPos[n] = Vec(frac[x], h, frac[y]);
        base.vtxNrm[n] = normal[v];
        const uint8_t o = occlusion[v];
        base.vtxColor[n] = Color(o, o, o, 255);
        if (base.vtxMaterial) base.vtxMaterial[n] = blendWeights(v, combos[p]);
      }
    }
}

void HeightmapMeshBuilder::writeTriangles(MeshLod& lod, const LevelGrid& g) {
  auto record = [&](int x, int y) -> const VtxMtrlCombo& { return vmc[x + y * Stride]; };
  auto append = [&](int p, int a, int b, int c) { lod.parts[p].base.triInd[written[p]++] = VecI(a, b, c); };
  WalkFaces(
      *this, g,
      [&](uint16_t p, int x0, int y0, int x1, int y1) {
        if (!lod.parts[p].base.vtxs) return;
        const int a = record(x0, y0).find(p), b = record(x1, y0).find(p);
        const int c = record(x0, y1).find(p), d = record(x1, y1).find(p);
        if (splitAD(x0, y0, x1, y1)) {
          append(p, a, c, d);
          append(p, d, b, a);
        } else {
          append(p, a, c, b);
          append(p, b, c, d);
        }
      },
      [&](uint16_t p, VecI2 a, VecI2 b, VecI2 d) {
        if (!lod.parts[p].base.vtxs) return;
        append(p, record(a.x, a.y).find(p), record(b.x, b.y).find(p), record(d.x, d.y).find(p));
      });
}

// Parts from the last to the first: empty ones go, the others are flagged and
// their keys listed for the materials set at the end.
void HeightmapMeshBuilder::dropEmptyParts(MeshLod& lod) {
  int kept = 0;
  for (int p = lod.parts.elms() - 1; p >= 0; p--) {
    MeshPart& part = lod.parts[p];
    if (!part.base.hasElements()) {
      lod.parts.remove(p);
      continue;
    }
    part.drawFlags |= MESH_PART_HEIGHTMAP1;
    std::memcpy(partKeys.New().mtrl, combos[p].mtrl, 5);
    kept++;
  }
  levelKeys.add(kept);
}

// Gives a face's corners their numbers in the face's part. Faces without
// material get no geometry, so they need none. On the coarsest level of a 9
// or 17 grid every seam fan meets the centre vertex (32 faces), which may need
// more parts than its record holds: a face whose part such a full corner
// cannot take goes to the part of that corner that lacks fewest of its
// materials, and draws without the others.
void HeightmapMeshBuilder::numberCorners(uint16_t& part, const VecI2* corners, int n, int uses) {
  if (!combos[part].mtrls) return;
  auto at = [&](int c) -> VtxMtrlCombo& { return vmc[corners[c].x + corners[c].y * Stride]; };
  auto fits = [&](int p) {
    for (int c = 0; c < n; c++)
      if (!at(c).has(p) && at(c).used() == VtxMtrlCombo::Slots) return false;
    return true;
  };
  if (!fits(part)) {
    const VtxMtrlCombo* full = nullptr;
    for (int c = 0; c < n && !full; c++)
      if (!at(c).has(part) && at(c).used() == VtxMtrlCombo::Slots) full = &at(c);
    int best = -1, best_lack = 6;
    for (const VtxMtrlCombo::Slot& slot : full->slots) {
      const int lack = combos[part].lacking(combos[slot.combo]);
      if (lack < best_lack && fits(slot.combo)) best = slot.combo, best_lack = lack;
    }
    if (best >= 0) {  // else the add below ends the program: no part fits every corner
      combos[part].uses = uint16_t(combos[part].uses - uses);
      combos[best].uses = uint16_t(combos[best].uses + uses);
      part = uint16_t(best);
    }
  }
  for (int c = 0; c < n; c++) at(c).add(part, combos);
}

// The diagonal whose direction continues best into the neighbouring blocks' same diagonals.
bool HeightmapMeshBuilder::splitAD(int x0, int y0, int x1, int y1) const {
  auto H = [&](int x, int y) { return height[x + y * Stride]; };
  const int w = x1 - x0;
  const float ha = H(x0, y0), hb = H(x1, y0), hc = H(x0, y1), hd = H(x1, y1);
  float p = 2 * std::fabs(ha - hd), q = 2 * std::fabs(hc - hb);
  if (x0 - w >= 0) p += std::fabs(hc - H(x0 - w, y0)), q += std::fabs(ha - H(x0 - w, y1));
  if (x1 + w < res) p += std::fabs(hb - H(x1 + w, y1)), q += std::fabs(hd - H(x1 + w, y0));
  if (y0 - w >= 0) p += std::fabs(hb - H(x0, y0 - w)), q += std::fabs(ha - H(x1, y0 - w));
  if (y1 + w < res) p += std::fabs(hc - H(x1, y1 + w)), q += std::fabs(hd - H(x0, y1 + w));
  return p < q;
}

// --- The whole build ---

void HeightmapMeshBuilder::build(const Heightmap& hm, Mesh& mesh, VtxMtrlCombo* scratch) {
  map = &hm;
  res = hm.res();
  vmc = scratch;
  vertexPass();

  const int levels = std::max(1, std::min(HighestBit(uint32_t(res - 1)), 4));
  mesh.setLods(levels);
  partKeys.clear();
  levelKeys.clear();
  const float dist = (float(std::min(roughness, 1.0)) * 64 + 64) * (1.0f / float(res - 1));
  const Image* level_heights = &baseHeights;
  for (int l = 0; l < levels; l++) {
    if (l) {
      const LevelGrid g(res, l);
      filterNormals(g.s, g.e);
      level_heights = &shrinkHeights(l);
    }
    mesh.lod(l).setDist(dist * float(1 << l));
    buildLevel(mesh, l, *level_heights);
  }

  setPartMaterials(mesh);
  const Vec centre(0.5f, (lowest + highest) / 2, 0.5f);
  mesh.ext = Extent(Vec(0.5f, (highest - lowest) / 2, 0.5f), centre);
  mesh.lodCenter = centre;
  for (int l = mesh.levels() - 1; l >= 1; l--)
    if (!mesh.lod(l).parts.elms()) mesh.removeLod(l);
  map = nullptr;
  vmc = nullptr;
}

bool Heightmap::buildMesh(Mesh& mesh, HeightmapScratch* scratch) const {
  if (!heights.is()) {
    mesh.del();
    return true;
  }
  if (!consistent()) {
    mesh.del();
    return false;
  }
  constexpr int bytes = HeightmapMeshBuilder::ScratchBytes;
  void* own = nullptr;
  VtxMtrlCombo* grid = nullptr;
  if (scratch) {
    if (!scratch->data || scratch->size != bytes) {
      Free(scratch->data);
      scratch->data = Alloc(bytes);
      scratch->size = bytes;
    }
    grid = static_cast<VtxMtrlCombo*>(scratch->data);
  } else {
    own = Alloc(bytes);
    grid = static_cast<VtxMtrlCombo*>(own);
  }
  ThreadHeightmapMeshBuilder().build(*this, mesh, grid);
  Free(own);
  for (int l = mesh.levels() - 1; l >= 0; l--) mesh.lod(l).sortByMaterial();
  return true;
}

}  // namespace OV
