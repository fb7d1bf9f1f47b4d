// Building a navigation cell with Recast and Detour, and its chunk body.
//
// The build: triangles and area ids from the mesh, a voxel grid over the
// area with a border of radius + 3 voxels, the slope pass, rasterising, the
// three span filters, the compact heightfield, erosion and null-span removal,
// then the tile (distance field, regions, contours, polygons, tile data).
//
// Map: Recast's log | settings | geometry | voxels | the tile | chunk body |
//      the world container
#include "engine/world/path_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/geometry/box.h"
#include "engine/math/tri.h"
#include "engine/memory/memt.h"
#include "engine/mesh/mesh_base.h"
#include "engine/world/compact_heightfield.h"
#include "engine/world/recast_log.h"

namespace OV {

// --- Recast's log ---
void RecastErrorLog::doLog(const rcLogCategory category, const char* msg, const int len) {
  // Warnings and progress messages are dropped; only errors reach the log.
  if (category != RC_LOG_ERROR) return;
  // The length bounds the copy, so msg need not end in a zero; a negative length gives an empty
  // line.
  LogLine(Str(u"[Recast] ") + Str(std::string(msg, size_t(std::max(len, 0))).c_str()));
}

// --- Settings ---
PathSettings& PathSettings::setAreaSize(float x) {
  // The floor keeps the divisions in GetPathGrid away from zero and from negative sizes.
  area_size = std::max(x, 1.0f / 32768);
  return *this;
}
PathSettings& PathSettings::setCellSize(float x) {
  cell_size = std::max(x, 0.001f);
  return *this;
}
PathSettings& PathSettings::setCellHeight(float x) {
  cell_height = std::max(x, 0.001f);
  return *this;
}

// Fits a whole number of voxels to the area, so the wanted cell size is only approximate. With the
// defaults 32 / 0.33333334 rounds to n = 96, the radius of 0.33 becomes 1 voxel and size is 96 + 2
// * (1 + 3) = 104.
PathGrid GetPathGrid(const PathSettings& s) {
  PathGrid g;
  g.n = std::max(1, int(std::floor(s.area_size / s.cell_size + 0.5f)));
  g.cs = s.area_size / g.n;
  g.ch = s.cell_height;
  // Radius and height round up and climb rounds down, so the voxel agent is not smaller, and does
  // not climb higher, than the real one.
  g.radius = int(std::ceil(s.radius / g.cs));
  g.height = int(std::ceil(s.height / g.ch));
  g.climb = int(std::floor(s.climb / g.ch));
  g.size = g.n + 2 * (g.radius + 3);
  return g;
}

namespace {

// Owns one Recast object and releases it on every return path of the build. Keep it a local and do
// not copy it: a copy would release the same pointer again.
template <typename T, void (*Release)(T*)> struct RecastPtr {
  T* p;
  explicit RecastPtr(T* p) : p(p) {
    if (!p) Exit(u"Out of memory");
  }
  ~RecastPtr() { Release(p); }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
};

// --- Geometry ---
// The mesh's triangles and its quads split in two, with an area id each.
struct NavTriangles {
  Memt<int, 16384> ind;  // 64 KiB inline
  Memt<uint8_t, 65536> area;
  // Borrowed, either from the mesh's own index array or from ind above, so the mesh must outlive
  // this struct.
  const int* tris = nullptr;
  int count = 0;
};

void GatherTriangles(const MeshBase& m, NavTriangles& out) {
  int n = m.tris + 2 * m.quads;
  out.count = n;
  out.area.setNum(n);
  // A mesh without flags gets area id 1 throughout.
  for (int i = 0; i < m.tris; i++) out.area[i] = m.triFlag ? m.triFlag[i] : 1;
  for (int i = 0; i < m.quads; i++) {
    uint8_t a = m.quadFlag ? m.quadFlag[i] : 1;
    // Triangles come first, then two slots per quad. With 10 triangles, quad 3 fills area slots 16
    // and 17, and its indexes start at 30 + 6 * 3 = 48, which is 3 * 16.
    out.area[m.tris + 2 * i] = out.area[m.tris + 2 * i + 1] = a;
  }
  // Without quads the mesh's index array already has the needed layout and is used in place.
  if (!m.quads) {
    out.tris = reinterpret_cast<const int*>(m.triInd);
    return;
  }
  out.ind.setNum(3 * n);
  if (m.tris) std::memcpy(out.ind.data(), m.triInd, size_t(m.tris) * sizeof(VecI));
  int* q = out.ind.data() + 3 * m.tris;
  for (int i = 0; i < m.quads; i++, q += 6) {
    const VecI4& f = m.quadInd[i];
    int t[6] = {f.x, f.y, f.w, f.w, f.y, f.z};  // (q0, q1, q3), (q3, q1, q2)
    std::memcpy(q, t, sizeof(t));
  }
  out.tris = out.ind.data();
}

// Compares the normal's y, the cosine of its tilt from straight up, with the cosine of the slope:
// 0.785 radians gives a limit of about 0.707. Faces pointing down have a negative y and are
// cleared too. Other triangles keep their area id.
void ClearSteep(const MeshBase& m, NavTriangles& t, float slope) {
  float limit = std::cos(slope);
  for (int i = 0; i < t.count; i++) {
    const int* f = t.tris + 3 * i;
    if (GetNormal(m.vtxPos[f[0]], m.vtxPos[f[1]], m.vtxPos[f[2]]).y < limit) t.area[i] = RC_NULL_AREA;
  }
}

// The unsigned cast catches negative indexes as well, since -1 becomes 4294967295. It must pass
// before ClearSteep, which reads vertices through these indexes unchecked.
bool ValidIndexes(const MeshBase& m, const NavTriangles& t) {
  for (int i = 0; i < 3 * t.count; i++)
    if (unsigned(t.tris[i]) >= unsigned(m.vtxs)) return false;
  return true;
}

// --- The tile ---
bool BuildNavTileData(PathMesh& cell, const PathSettings& s) {
  rcCompactHeightfield& chf = cell.chf;
  // Nothing walkable counts as success: the tile stays empty, as it does at the two later early
  // returns.
  if (chf.spanCount == 0) return true;
  RecastErrorLog ctx;
  if (!rcBuildDistanceField(&ctx, chf)) return false;
  // The grid's own border (radius + 3 voxels): the tile then ends on the
  // area's edges, where its neighbours' tiles link to it.
  if (!rcBuildRegions(&ctx, chf, int(std::ceil(s.radius / chf.cs)) + 3, 64, 400)) return false;
  RecastPtr<rcContourSet, rcFreeContourSet> cset(rcAllocContourSet());
  // The longest wall edge is 12 metres turned into voxels, 36 at a cell size of one third.
  if (!rcBuildContours(&ctx, chf, 1.3f, int(12 / chf.cs), *cset, RC_CONTOUR_TESS_WALL_EDGES)) return false;
  RecastPtr<rcPolyMesh, rcFreePolyMesh> pmesh(rcAllocPolyMesh());
  // A contour with fewer than three vertices cannot form a polygon, so with no larger one there is
  // no mesh to build.
  bool any = false;
  for (int i = 0; i < cset->nconts && !any; i++) any = cset->conts[i].nverts >= 3;
  if (!any) return true;
  if (!rcBuildPolyMesh(&ctx, *cset, 6, *pmesh)) return false;
  if (pmesh->npolys == 0) return true;
  RecastPtr<rcPolyMeshDetail, rcFreePolyMeshDetail> detail(rcAllocPolyMeshDetail());  // never built
  if (pmesh->nverts > 65536) return false;
  for (int i = 0; i < pmesh->npolys; i++) {
    uint8_t a = pmesh->areas[i];
    // Areas 1 and 2 map to flags 1 and 2, and others to 0. Detour's standard filter passes only
    // polygons that share a flag bit with it, so an area of 5, for example, is not walked.
    pmesh->flags[i] = a == 1 ? 1 : a == 2 ? 2 : 0;
  }

  dtNavMeshCreateParams p;
  // Zeroing leaves the detail mesh and off-mesh link fields empty; Detour then triangulates the
  // polygons itself.
  std::memset(&p, 0, sizeof(p));
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.userId = 0;  // the cell keeps its coordinates itself: tiles stay the same run to run
  p.tileX = cell.xy.x;
  p.tileY = cell.xy.y;
  p.tileLayer = 0;
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  // These three are in metres, unlike the voxel counts in PathGrid.
  p.walkableHeight = s.height;
  p.walkableRadius = s.radius;
  p.walkableClimb = std::max(s.climb, chf.ch);
  p.cs = chf.cs;
  p.ch = chf.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) return false;
  // Detour allocated the data, so it is copied into the cell and handed back through dtFree.
  cell.tile.setNumDiscard(size);
  if (size) std::memcpy(cell.tile.data(), data, size_t(size));
  dtFree(data);
  return true;
}

// A tile built with no obstacles; every failure leaves it empty.
bool BuildNavTile(PathMesh& cell, const PathSettings& s) {
  // BuildNavTileData can succeed without writing a tile, so an old one must go first.
  cell.tile.del();
  if (BuildNavTileData(cell, s)) return true;
  cell.tile.del();
  return false;
}

// The voxel heightfield, filtered, compacted and eroded into cell.chf.
bool BuildCompact(PathMesh& cell, const MeshBase& m, NavTriangles& t, const PathGrid& g, const PathSettings& s) {
  // The mesh gives only the vertical range. Sideways the grid is the area plus its border: for
  // xy.x = 2 and the defaults it runs from 64 - 1.333 to 96 + 1.333 metres, which is 104 voxels.
  Box box(m);
  float border = float(g.radius + 3) * g.cs;
  float x0 = float(cell.xy.x) * s.area_size, z0 = float(cell.xy.y) * s.area_size;
  float bmin[3] = {x0 - border, box.min.y, z0 - border};
  float bmax[3] = {x0 + s.area_size + border, box.max.y, z0 + s.area_size + border};

  rcContext ctx(false);
  RecastPtr<rcHeightfield, rcFreeHeightField> hf(rcAllocHeightfield());
  if (!rcCreateHeightfield(&ctx, *hf, g.size, g.size, bmin, bmax, g.cs, g.ch)) return false;
  // Must precede rasterising, which copies the triangles' area ids into the spans.
  ClearSteep(m, t, s.slope);
  if (!rcRasterizeTriangles(&ctx, reinterpret_cast<const float*>(m.vtxPos), m.vtxs,
                            t.tris, t.area.data(), t.count, *hf, g.climb))
    return false;
  // This filter can make spans walkable again while the next two only clear them, so it runs
  // first.
  rcFilterLowHangingWalkableObstacles(&ctx, g.climb, *hf);
  rcFilterLedgeSpans(&ctx, g.height, g.climb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, g.height, *hf);
  // With no walkable span left, chf stays as empty as del made it.
  if (rcGetHeightFieldSpanCount(&ctx, *hf) == 0) return true;
  if (!rcBuildCompactHeightfield(&ctx, g.height, g.climb, *hf, cell.chf)) return false;
  // The compact heightfield takes in walkable spans only, so null spans appear only through
  // erosion, and a zero radius needs no removal.
  if (g.radius > 0 && cell.chf.spanCount > 0) {
    if (!rcErodeWalkableArea(&ctx, g.radius, cell.chf)) return false;
    RemoveNullSpans(cell.chf);
  }
  return true;
}

}  // namespace

// --- The cell ---
PathMesh::PathMesh() { FreeChf(chf); }

PathMesh& PathMesh::del() {
  owner = nullptr;
  xy = VecI2(0, 0);
  tile.del();
  tile_rebuilt.del();
  chf_compressed.del();
  FreeChf(chf);
  return *this;
}

// Starts from an emptied cell and checks the indexes before anything reads a vertex. On a bad
// index xy stays (0, 0).
bool PathMesh::create(const MeshBase& geometry, VecI2 at, const PathSettings& s) {
  del();
  NavTriangles t;
  GatherTriangles(geometry, t);
  if (!ValidIndexes(geometry, t)) return false;
  PathGrid g = GetPathGrid(s);
  xy = at;
  bool ok = BuildCompact(*this, geometry, t, g, s);
  // BuildCompact may return before Recast has filled these, so an empty cell gets its voxel size
  // here.
  chf.cs = g.cs;
  chf.ch = g.ch;
  // A failed heightfield skips the tile, which del has already emptied. A failed tile leaves chf
  // in place.
  return ok && BuildNavTile(*this, s);
}

void NewPathMesh(PathMesh*& p) { p = new PathMesh(); }

void DeletePathMesh(PathMesh*& p) {
  delete p;
  p = nullptr;
}

// --- Chunk body ---
bool PathMesh::save(File& f) const {
  // Layout: version, tile size, tile bytes, then the packed heightfield's size and bytes. An empty
  // tile ends the body after its size, and LoadBody relies on that.
  f.putVarUInt(Version);
  f.putVarUInt(uint32_t(tile.elms()));
  if (tile.elms()) f.put(tile.data(), tile.elms());
  if (tile.elms()) {
    Mems<uint8_t> made;
    const Mems<uint8_t>* packed = &chf_compressed;
    // A cell loaded from version 1 holds its heightfield only in packed form and writes it back as
    // read. Otherwise chf is packed into a local, since save may not change the cell.
    if (!chf_compressed.elms()) {
      SetChfCompressed(chf, made);
      packed = &made;
    }
    f.putVarUInt(uint32_t(packed->elms()));
    if (packed->elms()) f.put(packed->data(), packed->elms());
  }
  return f.ok;
}

namespace {

bool LoadV0Blob(PathMesh& cell, File& f, uint32_t size) {
  if (int64_t(size) > f.left()) return false;
  Mems<uint8_t> blob;
  blob.setNumDiscard(int(size));
  if (!f.get(blob.data(), blob.elms())) return false;
  File src(blob.data(), blob.elms());
  uint8_t type = 0;
  int64_t packed = 0, raw = 0;
  // The unpacked size is checked before decompressing, so a damaged header cannot demand an
  // oversized buffer.
  if (!GetCompressHeader(src, type, packed, raw) || raw < 0 || raw > MaxRawChfBytes) return false;
  // Reading the header moved the position, and decompression starts from the header again.
  src.pos(0);
  File dest;
  if (!DecompressPrev(src, dest, true) || !dest.pos(0)) return false;
  return LoadChf(cell.chf, dest);
}

bool LoadBody(PathMesh& cell, File& f) {
  uint32_t version = 0;
  f.getVarUInt(version);
  if (!f.ok) return false;
  if (version == 1) {
    if (!cell.tile.load(f)) return false;
    // Version 1 keeps the heightfield packed, so chf stays empty after such a load; version 0
    // below unpacks it into chf at once.
    return !cell.tile.elms() || cell.chf_compressed.load(f);
  }
  if (version != 0) return false;
  uint32_t n = 0;
  if (!f.get(n) || int64_t(n) > f.left()) return false;
  cell.tile.setNumDiscard(int(n));
  if (n && !f.get(cell.tile.data(), int(n))) return false;
  if (!n) return true;
  uint32_t blob = 0;
  if (!f.get(blob)) return false;
  // A zero length is valid: a tile stored without its heightfield.
  return !blob || LoadV0Blob(cell, f, blob);
}

}  // namespace

bool PathMesh::load(File& f) {
  del();
  // A tile too short for its header is refused before the header is read.
  if (!LoadBody(*this, f) || (tile.elms() && tile.elms() < int(sizeof(dtMeshHeader)))) {
    del();
    return false;
  }
  // The coordinates come from the tile header itself. An empty tile has none, so xy stays (0, 0)
  // and the caller must know the area.
  if (tile.elms()) std::memcpy(&xy, tile.data() + TileXOffset, sizeof(xy));
  return true;
}

// --- The world container ---
PathWorld& PathWorld::del() {
  cells.del();
  // The two pointers are only cleared, nothing is freed through them.
  nav_mesh = nav_query = nullptr;
  return *this;
}

bool PathWorld::set(VecI2, PathMesh* cell) { return cell == nullptr; }

}  // namespace OV
