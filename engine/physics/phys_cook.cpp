// The "OVCK" cooked layout: writing hulls and triangle meshes, and reading
// them back with every count held against the bytes left.
//
// Map: byte writer and reader | hulls | triangle meshes
#include "engine/physics/phys_cook.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/memory/memc.h"
#include "engine/mesh/mesh_base.h"

namespace OV {
namespace {

// Turns hull and mesh records into byte blocks and back. Writing goes through one append cursor
// that grows the caller's buffer and must be finished to trim it. Reading goes through a bounded
// cursor whose first failure sticks, so several fields can be fetched before one check. Both
// directions share the same header, which is tested before the rest of a block is interpreted.
constexpr char CookTag[4] = {'O', 'V', 'C', 'K'};

// --- Byte writer and reader ---
struct Writer {
  // While writing, the size of out is capacity and at is the real length; without finish() the
  // block would keep unused bytes at its end.
  Mems<uint8_t>& out;
  int at = 0;
  void need(int n) {
    // Growing to at least double keeps small puts cheap: four bytes into an empty buffer give size
    // 4, and a fifth byte gives 8.
    if (at + n > out.elms()) out.setNum(std::max(at + n, out.elms() * 2));
  }
  void bytes(const void* p, int n) {
    need(n);
    std::memcpy(out.data() + at, p, size_t(n));
    at += n;
  }
  template <typename T> void put(const T& v) { bytes(&v, int(sizeof(T))); }
  // Seven bits per byte, lowest first, the high bit meaning more follow: 300 becomes AC 02. The
  // loop tests at its end so that zero still writes one byte.
  void varUInt(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      put<uint8_t>(v ? b | 0x80 : b);
    } while (v);
  }
  void finish() { out.setNum(at); }
};

struct Reader {
  const uint8_t* p;
  int64_t left;
  bool ok = true;
  bool bytes(void* dest, int64_t n) {
    if (!ok || n < 0 || n > left) return ok = false;
    if (n) std::memcpy(dest, p, size_t(n));
    p += n;
    left -= n;
    return true;
  }
  // Gives zero once the reader has failed, so a caller must look at ok before trusting a zero.
  template <typename T> T get() {
    T v{};
    bytes(&v, sizeof(T));
    return v;
  }
  uint32_t varUInt() {
    uint32_t v = 0;
    // Five groups of seven bits cover 32 bits; a fifth byte that still asks for more fails the
    // reader.
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = get<uint8_t>();
      if (!ok) return 0;
      v |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
};

bool Finite(float f) { return std::isfinite(f); }
bool Finite(const Vec& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

void WriteHeader(Writer& w, COOK_KIND kind) {
  w.bytes(CookTag, 4);
  w.varUInt(CookVersion);
  w.put<uint8_t>(kind);
}

// Past the header when the data is ours; kind -1 otherwise.
int ReadHeader(Reader& r) {
  char tag[4];
  if (!r.bytes(tag, 4) || std::memcmp(tag, CookTag, 4)) return -1;
  if (r.varUInt() != CookVersion || !r.ok) return -1;
  uint8_t kind = r.get<uint8_t>();
  if (!r.ok || kind > COOK_MESH) return -1;
  return kind;
}

bool ReadPoints(Reader& r, Mems<Vec>& points, int64_t count) {
  // Tested by division before setNum, so a forged count cannot cause a large allocation.
  if (count < 0 || count > r.left / int64_t(sizeof(Vec))) return false;
  points.setNum(int(count));
  if (!r.bytes(points.data(), count * int64_t(sizeof(Vec)))) return false;
  for (const Vec& p : points)
    if (!Finite(p)) return false;
  return true;
}

}  // namespace

// --- Hulls ---
void WriteHull(const CookedHull& hull, Mems<uint8_t>& out) {
  out.del();
  Writer w{out};
  WriteHeader(w, COOK_HULL);
  // Point and corner counts are stored in one byte, so the hull must already be within 255 of
  // each.
  w.put<uint8_t>(uint8_t(hull.points.elms()));
  w.bytes(hull.points.data(), hull.points.elms() * int(sizeof(Vec)));
  w.varUInt(uint32_t(hull.polygons.elms()));
  for (const CookedHull::Polygon& poly : hull.polygons) {
    w.put(poly.normal);
    w.put(poly.d);
    w.put<uint8_t>(uint8_t(poly.count));
    // The offset first is not stored; ReadHull rebuilds it from the running corner total.
    w.bytes(hull.corners.data() + poly.first, poly.count);
  }
  w.finish();
}

bool ReadHull(const uint8_t* data, int size, CookedHull& hull) {
  hull.clear();
  Reader r{data, data ? size : 0};
  if (ReadHeader(r) != COOK_HULL) return false;
  int points = r.get<uint8_t>();
  if (!r.ok || points < 1 || !ReadPoints(r, hull.points, points)) return hull.clear(), false;
  uint32_t polys = r.varUInt();
  // Each polygon takes at least 20 bytes: plane, count and three corners.
  if (!r.ok || polys > r.left / 20) return hull.clear(), false;
  hull.polygons.setNum(int(polys));
  // The corner total is known only after the last polygon, so corners gather here and are copied
  // at their exact size.
  Memc<uint8_t> corners;
  for (CookedHull::Polygon& poly : hull.polygons) {
    r.bytes(&poly.normal, sizeof(Vec));
    poly.d = r.get<float>();
    poly.count = r.get<uint8_t>();
    poly.first = corners.elms();
    if (!r.ok || poly.count < 3 || !Finite(poly.normal) || !Finite(poly.d)) return hull.clear(), false;
    for (int i = 0; i < poly.count; i++) {
      uint8_t c = r.get<uint8_t>();
      if (!r.ok || c >= points) return hull.clear(), false;
      corners.add(c);
    }
  }
  // Leftover bytes mean the counts do not describe this block, so it is refused.
  if (r.left) return hull.clear(), false;
  hull.corners.setNum(corners.elms());
  if (corners.elms()) std::memcpy(hull.corners.data(), corners.data(), size_t(corners.elms()));
  return true;
}

// --- Triangle meshes ---
bool CookTriangles(const MeshBase& base, bool remap, Mems<uint8_t>& out) {
  out.del();
  // Each quad counts as two triangles, summed in 64 bits: 10 triangles and 5 quads make 20. The
  // limit below keeps three indexes per triangle within an int.
  int64_t tris = int64_t(base.tris) + 2 * int64_t(base.quads);
  if (!base.vtxPos || base.vtxs <= 0 || tris <= 0 || tris > INT32_MAX / 3) return false;
  bool wide = base.vtxs > CookMesh16BitLimit;
  Writer w{out};
  WriteHeader(w, COOK_MESH);
  w.put<uint32_t>(uint32_t(base.vtxs));
  w.put<uint32_t>(uint32_t(tris));
  w.put<uint8_t>(uint8_t((wide ? 0 : 1) | (remap ? 2 : 0)));
  w.bytes(base.vtxPos, base.vtxs * int(sizeof(Vec)));
  w.need(int(tris * 3 * (wide ? 4 : 2)));
  bool bad = false;
  auto index = [&](int i) {
    // A bad index is still written and only noted; the whole output is dropped at the end.
    bad |= i < 0 || i >= base.vtxs;
    if (wide)
      w.put<uint32_t>(uint32_t(i));
    else
      w.put<uint16_t>(uint16_t(i));
  };
  auto tri = [&](int a, int b, int c) { index(a), index(b), index(c); };
  for (int i = 0; i < base.tris; i++) tri(base.triInd[i].x, base.triInd[i].y, base.triInd[i].z);
  for (int i = 0; i < base.quads; i++) {
    const VecI4& q = base.quadInd[i];
    // Both halves run the shared y-w diagonal in opposite directions, which keeps the quad's
    // winding.
    tri(q.x, q.y, q.w);
    tri(q.w, q.y, q.z);
  }
  if (remap)
    for (uint32_t i = 0; i < uint32_t(tris); i++) w.put<uint32_t>(i);
  w.finish();
  if (bad) out.del();
  return !bad;
}

bool ReadMesh(const uint8_t* data, int size, CookedMesh& mesh) {
  mesh.clear();
  Reader r{data, data ? size : 0};
  if (ReadHeader(r) != COOK_MESH) return false;
  uint32_t vtxs = r.get<uint32_t>(), tris = r.get<uint32_t>();
  uint8_t flags = r.get<uint8_t>();
  if (!r.ok || vtxs == 0 || tris == 0 || (flags & ~3)) return false;
  mesh.wide = !(flags & 1);
  if (!mesh.wide && vtxs > uint32_t(CookMesh16BitLimit)) return false;
  int64_t index_size = mesh.wide ? 4 : 2;
  // The exact size the counts imply: 8 points and 12 triangles with 16-bit indexes need 96 + 72 =
  // 168 bytes, or 216 with a remap table. Requiring equality refuses short and overlong blocks
  // before the arrays are sized.
  int64_t need = int64_t(vtxs) * int64_t(sizeof(Vec)) + int64_t(tris) * (3 * index_size + ((flags & 2) ? 4 : 0));
  if (need != r.left) return false;
  if (!ReadPoints(r, mesh.points, vtxs)) return mesh.clear(), false;
  mesh.ind.setNum(int(tris * 3));
  for (int32_t& i : mesh.ind) {
    uint32_t v = mesh.wide ? r.get<uint32_t>() : r.get<uint16_t>();
    if (v >= vtxs) return mesh.clear(), false;
    i = int32_t(v);
  }
  if (flags & 2) {
    mesh.remap.setNum(int(tris));
    for (int32_t& t : mesh.remap) {
      uint32_t v = r.get<uint32_t>();
      if (v >= tris) return mesh.clear(), false;
      t = int32_t(v);
    }
  }
  return r.ok;
}

// Looks at the header only; a true result does not mean that ReadHull or ReadMesh will accept the
// body.
bool IsCooked(const uint8_t* data, int size) { return CookedKind(data, size) >= 0; }

int CookedKind(const uint8_t* data, int size) {
  Reader r{data, data ? size : 0};
  return ReadHeader(r);
}

}  // namespace OV
