// The meshlet payload's validation, once per payload revision: every count,
// range and index bounded before it is used, the culling bounds held against
// meshoptimizer's, the compact stream against the vertex buffer, the level
// hierarchy linked child to parent, and level 0 covering exactly the index
// buffer's triangles. The first failed check rejects the payload.
//
// Map: reports | tolerances | header and layout | per meshlet | bones |
//      compact stream | levels (with groups, without) | coverage
#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_render.h"
#include "engine/mesh/vtx_layout.h"

namespace OV {

// --- Reports ---

namespace {

// One counter for the whole process, so the report limit spans meshes. It is atomic so that
// callers on different threads draw different numbers.
std::atomic<int> MismatchReports{0};

}  // namespace

void ReportMeshletMismatch(int meshlet, const char* check) {
  // fetch_add returns the count before this call: numbers 0 to 7 are logged, number 7 adds the
  // suppression note, and later calls return before any text is built.
  const int n = MismatchReports.fetch_add(1);
  if (n >= 8) return;
  Str text = "MeshRender: meshlet ";
  text += IntToStr(meshlet);
  text += " ";
  text += check;
  text += " does not match the geometry it indexes; meshlet payload rejected, falling back to classic rendering";
  if (n == 7) text += " (further reports suppressed)";
  LogLine(text);
}

namespace {

// --- Tolerances ---

constexpr float NoParent = 3e38f;  // bits 0x7F61B1E6
// Three corners per triangle give at most 2147483646 indexes, one below the largest 32-bit int, so
// t * 3 + k in coverage() cannot overflow.
constexpr int64_t MaxTris = 715827882;
// Four values per meshlet vertex give at most 2147483644, so the element count compactStream()
// expects still fits an int.
constexpr int64_t MaxMeshletVertexes = (int64_t(1) << 29) - 1;

bool Finite(float v) { return std::isfinite(v); }
bool Finite3(const float* v) { return Finite(v[0]) && Finite(v[1]) && Finite(v[2]); }
float MaxAbs3(const float* v) { return std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}); }

// One part in 100000 of the scale, so large coordinates get the slack their float rounding needs:
// a scale of 100 allows 0.001. The callers pass at least 1, which makes 0.00001 the least
// tolerance in use.
float RelTolerance(float scale) { return std::max(scale * 1e-5f, 1e-6f); }

// r + pad in double, rounded up to a float; false when that is not a finite float.
bool PaddedRadius(double r, double pad, float& out) {
  const double sum = r + pad;
  // The range is tested before the cast, because converting a double beyond the float range is
  // undefined.
  if (!std::isfinite(sum) || sum > double(FLT_MAX)) return false;
  out = float(sum);
  // The cast rounds to nearest and may land below the sum. One step up keeps the result an upper
  // bound, so a point exactly at the padded distance is not rejected by rounding.
  if (double(out) < sum) out = std::nextafter(out, FLT_MAX);
  return std::isfinite(out);
}

// A level-hierarchy record: the key fields compared exactly, the radius apart.
struct LodRecord {
  // The level of the finer-to-coarser link's child end: a parent sphere stored by a meshlet of
  // level L is recorded with L + 1, so that it compares equal to the child's own record.
  uint32_t level;
  float error, x, y, z;
  uint32_t key;
  float radius;
};
// Must test the same fields as KeyLess, or equal records would not end up side by side after
// sorting. The floats were checked finite beforehand, so no NaN upsets the order.
bool SameKey(const LodRecord& a, const LodRecord& b) {
  return a.level == b.level && a.error == b.error && a.x == b.x && a.y == b.y && a.z == b.z && a.key == b.key;
}
bool KeyLess(const LodRecord& a, const LodRecord& b) {
  if (a.level != b.level) return a.level < b.level;
  if (a.error != b.error) return a.error < b.error;
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  if (a.z != b.z) return a.z < b.z;
  return a.key < b.key;
}
float CentreAbs(const LodRecord& r) { return std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}); }

struct Corners {
  uint32_t c[3];
  bool operator<(const Corners& o) const {
    return c[0] != o.c[0] ? c[0] < o.c[0] : c[1] != o.c[1] ? c[1] < o.c[1] : c[2] < o.c[2];
  }
  bool operator!=(const Corners& o) const { return c[0] != o.c[0] || c[1] != o.c[1] || c[2] != o.c[2]; }
};
// The rotation that starts at the smallest corner keeps the winding.
Corners Rotated(uint32_t a, uint32_t b, uint32_t c) {
  // For three distinct corners, (7, 2, 5) and (5, 7, 2) both become (2, 5, 7), while the reversed
  // (7, 5, 2) becomes (2, 7, 5) and stays different. Plain sorting of the corners would hide a
  // flipped triangle.
  if (a <= b && a <= c) return {{a, b, c}};
  if (b <= a && b <= c) return {{b, c, a}};
  return {{c, a, b}};
}

// Good for one run: the totals and the failure text start empty in the constructor and are not
// reset by run(). It holds a reference to the mesh and writes to it, raising bonesUsed while the
// checks go on.
class MeshletCheck {
 public:
  explicit MeshletCheck(MeshRender& r) : r_(r), layout_(r.flags, r.compress) {}

  // The order matters. header() bounds the sizes, decodePositions() fills pos_, and meshlet()
  // proves every vertex and triangle run in range, after which the later checks index those arrays
  // without testing again. The level check fills levels_, which coverage() reads.
  bool run() {
    if (!header()) return fail("header");
    if (!decodePositions()) return fail("positions");
    // Sized here, written by the level check. Both of its forms set every entry before they can
    // succeed, so coverage() sees no unset level.
    levels_.setNum(r_.meshlets.elms());
    for (int m = 0; m < r_.meshlets.elms(); m++)
      if (!meshlet(m)) {
        failed_ = "meshlet ";
        failed_ += IntToStr(m);
        failed_ += " ";
        failed_ += named_;
        return false;
      }
    if (!bonePalette()) return fail("bone palette");
    if (!compactStream()) return fail("compact stream");
    // A group table states the levels outright. Without one they are worked out from the error and
    // sphere links between meshlets.
    if (!(r_.groups.elms() ? levelsFromGroups() : levelsFromErrors())) return fail("levels");
    return coverage() || fail("coverage");
  }

  // The failed check: "header", "positions", "meshlet <i> <check>", "bone
  // palette", "compact stream", "levels" or "coverage"; empty while none
  // failed.
  const Str& failed() const { return failed_; }

 private:
  MeshRender& r_;
  VtxLayout layout_;
  Mems<Vec> pos_;
  Mems<uint32_t> levels_;
  int64_t totalVertexes_ = 0, totalTris_ = 0;
  // Only the pointer is kept; the callers pass string literals, so nothing has to be freed or
  // copied.
  const char* named_ = "";  // the check a meshlet failed
  Str failed_;
  bool skinned() const { return r_.skinned == 1; }
  bool fail(const char* check) {
    failed_ = check;
    return false;
  }

  // --- Header and layout ---

  bool inside(int offset, int bytes) const { return offset >= 0 && offset + bytes <= r_.vb.vtxSize; }

  bool header() {
    const int64_t m = r_.meshlets.elms(), vtxs = r_.vb.vtxNum, size = r_.vb.vtxSize;
    // The limit of 16777216 meshlets also keeps 16 palette entries per meshlet, 268435456 at most,
    // well inside an int.
    if (m < 1 || vtxs < 1 || r_.lodLevels < 1 || r_.lodLevels > 32 || m > (int64_t(1) << 24)) return false;
    // The layout derived from the flags must have the buffer's own vertex size, since every later
    // offset comes from that layout. The whole buffer stays below 4 GiB.
    if (!(r_.flags & MESH_VTX_POSITION) || size < 1 || size != layout_.size || vtxs * size >= (int64_t(1) << 32))
      return false;
    const int pos_bytes = layout_.posEnc == VTX_FLOAT ? 12 : 8, uv_bytes = layout_.uvEnc == VTX_FLOAT ? 8 : 4;
    const struct {
      uint64_t flag;
      int offset, bytes;
    } parts[] = {{MESH_VTX_POSITION, layout_.pos, pos_bytes},
                 {MESH_VTX_POSITION2, layout_.pos2, pos_bytes},
                 {MESH_VTX_NORMAL, layout_.nrm, layout_.nrmPacked ? 4 : 12},
                 {MESH_VTX_UV0, layout_.uv[0], uv_bytes},
                 {MESH_VTX_SCALAR, layout_.scalar, 4}};
    // A part's offset is tested only when its flag is set; the layout's value for an absent part
    // is ignored.
    for (const auto& p : parts)
      if ((r_.flags & p.flag) && !inside(p.offset, p.bytes)) return false;
    if (skinned() && (!(r_.flags & MESH_VTX_BONES) || !(r_.flags & MESH_VTX_WEIGHTS) || !inside(layout_.bones, 4) ||
                      !inside(layout_.weights, 4)))
      return false;
    return r_.tris >= 1 && r_.tris <= MaxTris;
  }

  // Keeps a decoded copy of the positions, so that the bounds, sphere and compact stream checks
  // work on plain floats without holding the buffer's lock.
  bool decodePositions() {
    const uint8_t* v = static_cast<const uint8_t*>(r_.vb.lockInPlace());
    if (!v) return false;
    pos_.setNum(r_.vb.vtxNum);
    // The byte offset is computed in size_t because a buffer that passed header() can still be
    // larger than an int can address.
    for (int i = 0; i < r_.vb.vtxNum; i++) pos_[i] = DecodePos(layout_.posEnc, v + size_t(i) * size_t(r_.vb.vtxSize) + layout_.pos);
    r_.vb.unlock();
    return pos_.elms() == r_.vb.vtxNum;
  }

  // --- Per meshlet ---

  bool meshlet(int index) {
    const Meshlet& m = r_.meshlets[index];
    // The vertex limit also makes every valid corner fit the byte it is stored in, and 124
    // triangles mean at most 372 corner bytes.
    if (m.vertexCount < 1 || m.vertexCount > 64 || m.triangleCount < 1 || m.triangleCount > 124) return named("counts");
    // Widened to 64 bits before the addition, so that a huge first index cannot wrap round and
    // pass as a small one.
    if (int64_t(m.firstVertex) + m.vertexCount > r_.meshletVertexes.elms()) return named("vertex run");
    // firstTriangle counts corner entries, not triangles: a meshlet starting at 30 with 10
    // triangles uses entries 30 to 59.
    if (int64_t(m.firstTriangle) + 3 * int64_t(m.triangleCount) > r_.meshletTriangles.elms())
      return named("triangle run");
    totalVertexes_ += m.vertexCount;
    totalTris_ += m.triangleCount;
    // Tested as the sums grow. The meshlet limit alone is not enough: 16777216 meshlets of 64
    // vertexes would make 1073741824, twice what is allowed.
    if (totalVertexes_ > MaxMeshletVertexes || totalTris_ > MaxTris) return named("running totals");
    // Finite is tested as well as the sign, because a NaN radius is not less than 0 and would pass
    // that test alone.
    if (!Finite3(m.center) || !Finite(m.radius) || m.radius < 0) return named("culling sphere");
    if (!Finite3(m.lodCenter) || !Finite(m.lodRadius) || m.lodRadius < 0 || !Finite(m.lodError) || m.lodError < 0)
      return named("LOD sphere");
    // The error may not fall from a meshlet to its parent. NoParent is itself a finite float, so
    // meshlets without a parent pass here.
    if (!Finite3(m.parentCenter) || !Finite(m.parentRadius) || m.parentRadius < 0 || !Finite(m.parentError) ||
        m.parentError < m.lodError)
      return named("parent LOD sphere");
    const uint32_t* vertexes = r_.meshletVertexes.data() + m.firstVertex;
    const uint8_t* corners = r_.meshletTriangles.data() + m.firstTriangle;
    // The index is bounded first; only then does the same condition look up the position. Vertexes
    // that no meshlet uses are not tested for finite positions.
    for (int i = 0; i < m.vertexCount; i++)
      if (vertexes[i] >= uint32_t(r_.vb.vtxNum) || !Finite(pos_[int(vertexes[i])].x) ||
          !Finite(pos_[int(vertexes[i])].y) || !Finite(pos_[int(vertexes[i])].z))
        return named("vertex index");
    for (int i = 0; i < 3 * m.triangleCount; i++)
      if (corners[i] >= m.vertexCount) return named("triangle corner");
    // Called only after all indexes are bounded, as the library reads positions through them. The
    // stride is that of the decoded copy, not of the vertex buffer.
    const meshopt_Bounds b = meshopt_computeMeshletBounds(vertexes, corners, m.triangleCount, &pos_[0].x,
                                                          size_t(r_.vb.vtxNum), sizeof(Vec));
    if (!Finite3(b.center) || !Finite(b.radius)) return named("computed bounds");
    // A meshlet centred at 50 with radius 2 has scale 50, so each centre coordinate may differ by
    // 0.0005.
    const float scale = std::max({MaxAbs3(m.center), 1.0f, m.radius});
    const float t = RelTolerance(scale);
    for (int a = 0; a < 3; a++)
      if (std::fabs(m.center[a] - b.center[a]) > t) return mismatch(index, "bounding-sphere center");
    float R;
    // One-sided: a stored radius larger than the computed one is accepted, as it only culls less.
    // A smaller one has to be made good by the tolerance.
    if (!PaddedRadius(m.radius, RelTolerance(scale), R) || R < b.radius) return mismatch(index, "bounding-sphere radius");
    if (!within(vertexes, m.vertexCount, m.center, R)) return named("vertexes inside the bounding sphere");
    const int8_t computed[4] = {b.cone_axis_s8[0], b.cone_axis_s8[1], b.cone_axis_s8[2], b.cone_cutoff_s8};
    const int8_t stored[4] = {m.coneAxis[0], m.coneAxis[1], m.coneAxis[2], m.coneCutoff};
    // Each of the four signed bytes may be one step off, which absorbs rounding. The difference is
    // taken in int, where two bytes cannot overflow.
    for (int a = 0; a < 4; a++)
      if (std::abs(int(stored[a]) - int(computed[a])) > 1) return mismatch(index, "backface cone");
    // Without skinning the bone fields must all be zero.
    if (!skinned()) return (!m.key && !m.parentKey && !m.boneCount) || named("keys");
    if (m.key > 255 || m.parentKey > 255 || m.boneCount > 256) return named("keys");
    // bonesUsed is the highest bone number plus one, not a count of distinct bones: keys 3 and 7
    // raise it to at least 8.
    r_.bonesUsed = std::max<uint32_t>(r_.bonesUsed, uint32_t(std::max(m.key, m.parentKey)) + 1);
    return true;
  }

  // For stored bounds that disagree with the computed ones: the failure is logged as well as
  // named. Plain range failures go through named() and log nothing here.
  bool mismatch(int index, const char* check) {
    ReportMeshletMismatch(index, check);
    return named(check);
  }

  bool named(const char* check) {
    named_ = check;
    return false;
  }

  // Compares squared distances in double. Squaring a large float radius in float could reach
  // infinity, and then every point would count as inside.
  bool within(const uint32_t* vertexes, int n, const float* c, float R) const {
    const double r2 = double(R) * double(R);
    for (int i = 0; i < n; i++) {
      const Vec& p = pos_[int(vertexes[i])];
      const double dx = double(p.x) - c[0], dy = double(p.y) - c[1], dz = double(p.z) - c[2];
      if (dx * dx + dy * dy + dz * dz > r2) return false;
    }
    return true;
  }

  // --- Bones ---

  void raiseBones(const uint8_t* bones, const uint8_t* weights) {
    // A slot with zero weight does not move the vertex, so whatever index it holds must not raise
    // the bone count.
    for (int k = 0; k < 4; k++)
      if (weights[k]) r_.bonesUsed = std::max<uint32_t>(r_.bonesUsed, uint32_t(bones[k]) + 1);
  }

  bool bonePalette() {
    if (!skinned()) return !r_.bonePalette.elms() && !r_.skinVertexes.elms();
    // Sixteen entries for each meshlet, whether or not it uses them all. Every entry is checked
    // and counted, so an unused one needs a valid bone number too.
    if (int64_t(r_.bonePalette.elms()) != 16 * int64_t(r_.meshlets.elms())) return false;
    for (uint16_t b : r_.bonePalette) {
      if (b > 255) return false;
      r_.bonesUsed = std::max<uint32_t>(r_.bonesUsed, uint32_t(b) + 1);
    }
    return true;
  }

  // --- Compact stream ---

  bool compactStream() {
    const int64_t q = r_.quantVertexes.elms();
    // The compact stream is optional. Without it there may be no skin stream either, and a skinned
    // mesh has its bone numbers read from the vertex buffer.
    if (!q) {
      if (r_.skinVertexes.elms()) return false;
      if (skinned() && !bonesFromVertexBuffer()) return false;
      return !skinned() || r_.bonesUsed > 0;
    }
    // Meshlet vertexes are counted per meshlet, so a shared vertex counts again: meshlets of 64
    // and 40 vertexes need 416 values here and, if skinned, 208 skin values.
    if (q != 4 * totalVertexes_) return false;
    if (int64_t(r_.skinVertexes.elms()) != (skinned() ? 2 * totalVertexes_ : 0)) return false;
    const float* off = r_.posOffset;
    const float* sc = r_.posScale;
    // Offset plus 65535 steps is the largest value an axis can decode to, so testing that end
    // covers all steps between. A scale of 0 is allowed and gives a flat axis.
    for (int a = 0; a < 3; a++)
      if (!Finite(off[a]) || !Finite(sc[a]) || sc[a] < 0 || !Finite(off[a] + sc[a] * 65535)) return false;
    for (int a = 0; a < 2; a++)
      if (!Finite(r_.uvOffset[a]) || !Finite(r_.uvScale[a]) || r_.uvScale[a] < 0 ||
          !Finite(r_.uvOffset[a] + r_.uvScale[a] * 65535))
        return false;
    float h;
    // Half the diagonal of one quantization cell, the farthest that rounding to the nearest step
    // can move a point. Steps of 0.002, 0.003 and 0.006 have a diagonal of 0.007, so h is 0.0035.
    if (!PaddedRadius(std::sqrt(double(sc[0]) * sc[0] + double(sc[1]) * sc[1] + double(sc[2]) * sc[2]) / 2, 0, h))
      return false;
    // Runs on across meshlets: the compact stream follows meshlet order without gaps and does not
    // use firstVertex.
    int64_t slot = 0;
    for (int index = 0; index < r_.meshlets.elms(); index++) {
      const Meshlet& m = r_.meshlets[index];
      const float scale = std::max({MaxAbs3(m.center), m.radius, 1.0f});
      float R;
      if (!PaddedRadius(m.radius, double(RelTolerance(scale)) + h, R)) return false;
      for (int i = 0; i < m.vertexCount; i++, slot++) {
        const uint8_t* word = reinterpret_cast<const uint8_t*>(r_.quantVertexes.data() + slot * 4);
        uint16_t step[3];
        // Copied rather than read through a cast pointer, which avoids relying on alignment or
        // aliasing.
        std::memcpy(step, word, 6);
        const float qv[3] = {off[0] + float(step[0]) * sc[0], off[1] + float(step[1]) * sc[1],
                             off[2] + float(step[2]) * sc[2]};
        const Vec& p = pos_[int(r_.meshletVertexes[int(m.firstVertex) + i])];
        const float pv[3] = {p.x, p.y, p.z};
        const float tol = RelTolerance(std::max({MaxAbs3(qv), MaxAbs3(pv), 1.0f}));
        // Half a step of rounding plus a little slack, on top of the float tolerance. Written as a
        // negated comparison so that a NaN fails too.
        for (int a = 0; a < 3; a++)
          if (!(std::fabs(qv[a] - pv[a]) <= tol + 0.501f * sc[a])) return false;
        const double dx = double(qv[0]) - m.center[0], dy = double(qv[1]) - m.center[1], dz = double(qv[2]) - m.center[2];
        if (dx * dx + dy * dy + dz * dz > double(R) * double(R)) return false;
        if (!skinned()) continue;
        // Eight bytes per vertex: four bone numbers, then their four weights.
        const uint8_t* skin = reinterpret_cast<const uint8_t*>(r_.skinVertexes.data() + slot * 2);
        raiseBones(skin, skin + 4);
      }
    }
    return !skinned() || r_.bonesUsed > 0;
  }

  // Reads only vertexes that meshlets name, so unused ones do not raise bonesUsed. Needs the
  // offsets checked by header() and the indexes checked by meshlet().
  bool bonesFromVertexBuffer() {
    const uint8_t* v = static_cast<const uint8_t*>(r_.vb.lockInPlace());
    if (!v) return false;
    for (const Meshlet& m : r_.meshlets)
      for (int i = 0; i < m.vertexCount; i++) {
        const uint8_t* vtx = v + size_t(r_.meshletVertexes[int(m.firstVertex) + i]) * size_t(r_.vb.vtxSize);
        raiseBones(vtx + layout_.bones, vtx + layout_.weights);
      }
    r_.vb.unlock();
    return true;
  }

  // --- Levels ---

  LodRecord child(int index, uint32_t level) const {
    const Meshlet& m = r_.meshlets[index];
    return {level, m.lodError, m.lodCenter[0], m.lodCenter[1], m.lodCenter[2], m.key, m.lodRadius};
  }

  // The coarsest level must end the hierarchy with exactly NoParent. With a single level this
  // applies to level 0.
  bool topLevelParents() const {
    for (int i = 0; i < r_.meshlets.elms(); i++)
      if (levels_[i] + 1 == r_.lodLevels && r_.meshlets[i].parentError != NoParent) return false;
    return true;
  }

  bool levelsFromGroups() {
    const int m_count = r_.meshlets.elms();
    if (r_.groupMeshlets.elms() != m_count) return false;
    // Marks meshlets already claimed by a group. A second claim is refused, so reaching the full
    // total later proves that each meshlet is in exactly one group.
    Mems<uint8_t> listed;
    listed.setNum(m_count);
    std::memset(listed.data(), 0, size_t(m_count));
    Mems<uint32_t> per_level;
    per_level.setNum(r_.lodLevels);
    std::memset(per_level.data(), 0, per_level.elms() * sizeof(uint32_t));
    Memc<LodRecord> parents;
    int64_t total = 0;
    for (const MeshletGroup& g : r_.groups) {
      if (!g.meshletCount || int64_t(g.firstMeshlet) + g.meshletCount > r_.groupMeshlets.elms()) return false;
      if (g.level >= r_.lodLevels || !Finite3(g.center) || !Finite(g.radius) || g.radius < 0 || !Finite(g.error) ||
          g.error < 0)
        return false;
      float shared = 0;
      for (int i = 0; i < g.meshletCount; i++) {
        const uint32_t index = r_.groupMeshlets[int(g.firstMeshlet) + i];
        if (index >= uint32_t(m_count) || listed[int(index)]) return false;
        listed[int(index)] = 1;
        const Meshlet& m = r_.meshlets[int(index)];
        levels_[int(index)] = g.level;
        per_level[g.level]++;
        // The copies in the meshlet and its group must be equal to the bit pattern's value, with
        // no tolerance, since the links between levels are found by exact comparison.
        if (m.parentCenter[0] != g.center[0] || m.parentCenter[1] != g.center[1] || m.parentCenter[2] != g.center[2] ||
            m.parentError != g.error || m.parentKey != g.key)
          return false;
        if ((g.level == 0) != (m.lodError == 0)) return false;
        // All members of a group must carry the same parent radius. It is this value, not the
        // group's own radius, that goes into the parent record.
        if (i && m.parentRadius != shared) return false;
        shared = m.parentRadius;
      }
      total += g.meshletCount;
      // A group that ends the hierarchy makes no parent record, and so needs no children.
      if (g.error < NoParent && g.level + 1 < r_.lodLevels)
        parents.New() = {uint32_t(g.level) + 1, g.error, g.center[0], g.center[1], g.center[2], g.key, shared};
    }
    if (total != m_count) return false;
    for (uint32_t n : per_level)
      if (!n) return false;
    if (!topLevelParents()) return false;
    Memc<LodRecord> children;
    for (int i = 0; i < m_count; i++) {
      if (levels_[i] == 0) {
        if (r_.meshlets[i].lodError != 0) return false;
        continue;
      }
      if (!(r_.meshlets[i].lodError > 0)) return false;
      children.New() = child(i, levels_[i]);
    }
    return runsMatch(parents, children);
  }

  // Both lists sorted; every run of equal parents meets a run of equal
  // children with radii that agree, and no child is left over.
  static bool runsMatch(Memc<LodRecord>& parents, Memc<LodRecord>& children) {
    // Sorting reorders the callers' lists, which are not used afterwards.
    std::sort(parents.begin(), parents.end(), KeyLess);
    std::sort(children.begin(), children.end(), KeyLess);
    int p = 0, c = 0;
    while (p < parents.elms()) {
      int pe = p + 1;
      float lo = parents[p].radius, hi = parents[p].radius;
      while (pe < parents.elms() && SameKey(parents[pe], parents[p]))
        lo = std::min(lo, parents[pe].radius), hi = std::max(hi, parents[pe].radius), pe++;
      // Both lists are in the same order, so the next unmatched child must belong to this run.
      // Parents A, B with children A, A, C fail at B; children A, A, B, C fail at the end with C
      // left over.
      if (c >= children.elms() || !SameKey(children[c], parents[p])) return false;
      for (; c < children.elms() && SameKey(children[c], parents[p]); c++) {
        const float tol = RelTolerance(std::max({CentreAbs(parents[p]), hi, children[c].radius, 1.0f}));
        if (hi - lo > tol || std::fabs(hi - children[c].radius) > tol) return false;
      }
      p = pe;
    }
    return c == children.elms();
  }

  // Level 0 is every meshlet with zero error. Each pass then collects the parent spheres of level
  // L and gives level L + 1 to the waiting meshlets whose own sphere matches one of them.
  bool levelsFromErrors() {
    if (r_.groupMeshlets.elms()) return false;
    const int m_count = r_.meshlets.elms();
    constexpr uint32_t Waiting = 0xFFFFFFFFu;
    int waiting = 0, level0 = 0;
    for (int i = 0; i < m_count; i++) {
      levels_[i] = r_.meshlets[i].lodError == 0 ? 0 : Waiting;
      level0 += levels_[i] == 0;
    }
    waiting = m_count - level0;
    if (!level0) return false;
    for (uint32_t L = 0; L + 1 < r_.lodLevels; L++) {
      Memc<LodRecord> parents;
      for (int i = 0; i < m_count; i++) {
        const Meshlet& m = r_.meshlets[i];
        if (levels_[i] != L || !(m.parentError < NoParent)) continue;
        parents.New() = {L + 1, m.parentError, m.parentCenter[0], m.parentCenter[1], m.parentCenter[2], m.parentKey,
                         m.parentRadius};
      }
      if (!parents.elms()) return false;
      std::sort(parents.begin(), parents.end(), KeyLess);
      int merged = 0;
      for (int i = 0; i < parents.elms(); i++) {
        // Merges equal keys in place, keeping the largest radius. merged never passes i, so no
        // unread record is overwritten.
        if (merged && SameKey(parents[merged - 1], parents[i])) {
          LodRecord& k = parents[merged - 1];
          if (std::fabs(k.radius - parents[i].radius) > RelTolerance(std::max({k.radius, parents[i].radius, 1.0f})))
            return false;
          k.radius = std::max(k.radius, parents[i].radius);
          continue;
        }
        parents[merged++] = parents[i];
      }
      Mems<uint8_t> used;
      used.setNum(merged);
      std::memset(used.data(), 0, size_t(merged));
      int assigned = 0;
      for (int i = 0; i < m_count; i++) {
        if (levels_[i] != Waiting) continue;
        const LodRecord c = child(i, L + 1);
        const LodRecord* end = parents.data() + merged;
        // Only the merged front part is searched; the records behind it are leftovers.
        const LodRecord* at = std::lower_bound(static_cast<const LodRecord*>(parents.data()), end, c, KeyLess);
        // No match is not yet a failure, as the meshlet may belong to a coarser level. It fails at
        // the end if it is still waiting.
        if (at == end || !SameKey(*at, c)) continue;
        const float tol = RelTolerance(std::max({CentreAbs(c), c.radius, at->radius, 1.0f}));
        if (std::fabs(at->radius - c.radius) > tol) return false;
        used[int(at - parents.data())] = 1;
        levels_[i] = L + 1;
        assigned++;
      }
      // Every parent sphere needs a child, otherwise the hierarchy would lead to a level of detail
      // that does not exist.
      for (int i = 0; i < merged; i++)
        if (!used[i]) return false;
      if (!assigned) return false;
      waiting -= assigned;
    }
    return !waiting && topLevelParents();
  }

  // --- Coverage ---

  bool coverage() {
    int64_t level0 = 0;
    for (int i = 0; i < r_.meshlets.elms(); i++)
      if (!levels_[i]) level0 += r_.meshlets[i].triangleCount;
    // The equal triangle count is what lets the loop below fill from_meshlets exactly. The index
    // buffer may be longer than its triangles need.
    if (level0 != r_.tris || int64_t(r_.ib.indNum) < 3 * int64_t(r_.tris)) return false;
    Mems<Corners> from_ib, from_meshlets;
    from_ib.setNum(r_.tris);
    from_meshlets.setNum(r_.tris);
    const uint8_t* ind = static_cast<const uint8_t*>(r_.ib.lockInPlace());
    if (!ind) return false;
    bool ok = true;
    // A bad index ends the loop instead of returning, so that the buffer is unlocked first.
    for (int t = 0; t < r_.tris && ok; t++) {
      uint32_t c[3];
      for (int k = 0; k < 3; k++) {
        const int i = t * 3 + k;
        c[k] = r_.ib.bit16 ? reinterpret_cast<const uint16_t*>(ind)[i] : reinterpret_cast<const uint32_t*>(ind)[i];
        ok &= c[k] < uint32_t(r_.vb.vtxNum);
      }
      from_ib[t] = Rotated(c[0], c[1], c[2]);
    }
    r_.ib.unlock();
    if (!ok) return false;
    int t = 0;
    for (int i = 0; i < r_.meshlets.elms(); i++) {
      if (levels_[i]) continue;
      const Meshlet& m = r_.meshlets[i];
      const uint32_t* v = r_.meshletVertexes.data() + m.firstVertex;
      const uint8_t* c = r_.meshletTriangles.data() + m.firstTriangle;
      for (int k = 0; k < m.triangleCount; k++, t++) from_meshlets[t] = Rotated(v[c[3 * k]], v[c[3 * k + 1]], v[c[3 * k + 2]]);
    }
    // Sorted, the two lists compare as multisets: triangle order is free, but a triangle drawn
    // twice in one must appear twice in the other.
    std::sort(from_ib.begin(), from_ib.end());
    std::sort(from_meshlets.begin(), from_meshlets.end());
    for (int i = 0; i < r_.tris; i++)
      if (from_ib[i] != from_meshlets[i]) return false;
    return true;
  }
};

}  // namespace

bool MeshRender::validateMeshlets() {
  if (validatedRevision == revision) return valid;
  // Recorded before the check runs, so a failed payload is remembered too and is not checked again
  // until the revision changes.
  validatedRevision = revision;
  valid = 0;
  // The checks only ever raise this value, so it has to start from zero.
  bonesUsed = 0;
  if (!MeshletCheck(*this).run()) return false;
  valid = 1;
  return true;
}

Str MeshletCheckFailure(MeshRender& r) {
  r.meshletsChanged();
  // Set after meshletsChanged(), so that validateMeshlets() at this revision returns the result
  // found here instead of running again.
  r.validatedRevision = r.revision;
  MeshletCheck check(r);
  r.valid = check.run();
  return check.failed();
}

}  // namespace OV
