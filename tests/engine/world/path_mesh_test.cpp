// Navigation cells: the voxel grid arithmetic, builds on flat ground and
// around walls checked against a plain Recast/Detour pipeline and Detour's
// own path search, the null-span removal, the raw and compressed heightfield,
// and the "PathMesh" chunk body with hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/world/compact_heightfield.h"
#include "engine/world/path_mesh.h"
#include "engine/world/recast_log.h"
#include "engine/file/log.h"
#include "tests/support/nav_scene.h"
#include "tests/support/plain_recast.h"

namespace {

using namespace OV;
using Bytes = std::vector<uint8_t>;

Bytes TakePathMesh(File& f) {
  Bytes b(size_t(f.size()));
  f.pos(0);
  if (!b.empty()) f.get(b.data(), int(b.size()));
  return b;
}

Bytes Save(const PathMesh& cell) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(cell.save(f));
  return TakePathMesh(f);
}

bool Load(PathMesh& cell, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return cell.load(f);
}

Bytes SaveRaw(const rcCompactHeightfield& chf) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(SaveChf(chf, f));
  return TakePathMesh(f);
}

Bytes BytesOf(const Mems<uint8_t>& m) { return Bytes(m.begin(), m.end()); }

const dtMeshHeader& Header(const PathMesh& cell) { return *reinterpret_cast<const dtMeshHeader*>(cell.tile.data()); }

// The flat ground of area (1, 2) with a wall across its middle.
nav_scene::Scene WalledArea() {
  nav_scene::Scene s;
  s.ground(1, 2, 32, 8).box(Vec(32 + 4, 0, 64 + 15), Vec(32 + 28, 3, 64 + 17));
  return s;
}

// --- The voxel grid ---
TEST(PathGrid, VoxelArithmeticFollowsTheSettings) {
  struct Case {
    float area, cell, radius;
    int n, r, size;
    float cs;
  } cases[] = {
      {32, 0.75f, 0.33f, 43, 1, 51, 32.0f / 43},
      {32, 0.33333334f, 0.33f, 96, 1, 104, 32.0f / 96},
      {32, 40, 0.33f, 1, 1, 9, 32},     // a cell larger than the area
      {32, 0.75f, 0, 43, 0, 49, 32.0f / 43},
  };
  for (const Case& c : cases) {
    PathSettings s;
    s.area_size = c.area;
    s.cell_size = c.cell;
    s.radius = c.radius;
    PathGrid g = GetPathGrid(s);
    EXPECT_EQ(g.n, c.n) << c.cell;
    EXPECT_FLOAT_EQ(g.cs, c.cs) << c.cell;
    EXPECT_EQ(g.radius, c.r) << c.cell;
    EXPECT_EQ(g.size, c.size) << c.cell;
  }
  PathSettings s;
  s.cell_size = 0.75f;
  EXPECT_NEAR(GetPathGrid(s).cs, 0.7441860f, 1e-6);
  EXPECT_EQ(GetPathGrid(s).height, 20);  // 2 m over 0.1 m
  EXPECT_EQ(GetPathGrid(s).climb, 7);    // floor(0.7f / 0.1f)
}

TEST(PathSettings, SettersClampToTheirFloors) {
  PathSettings s;
  EXPECT_FLOAT_EQ(s.setAreaSize(0).area_size, 1.0f / 32768);
  EXPECT_FLOAT_EQ(s.setCellSize(-1).cell_size, 0.001f);
  EXPECT_FLOAT_EQ(s.setCellHeight(0).cell_height, 0.001f);
  EXPECT_FLOAT_EQ(s.setCellSize(0.5f).cell_size, 0.5f);
}

// --- The plain pipeline the cell must equal at radius 0 ---
TEST(PathMeshCreate, AtRadiusZeroTheTileIsThePlainPipelines) {
  MeshBase m;
  WalledArea().build(m);
  PathSettings s;
  s.radius = 0;
  s.cell_size = 0.75f;
  s.cell_height = 0.25f;
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(1, 2), s));
  ASSERT_GT(cell.tile.elms(), 0);
  EXPECT_EQ(BytesOf(cell.tile), plain_recast::Tile(m, VecI2(1, 2), s));
  EXPECT_EQ(cell.xy.x, 1);
  EXPECT_EQ(cell.xy.y, 2);
  EXPECT_EQ(cell.chf_compressed.elms(), 0);
}

TEST(PathMeshCreate, TheTileHeaderCarriesTheAreaAndNoAddress) {
  MeshBase m;
  nav_scene::Scene().ground(-3, 5, 32, 4).build(m, true);  // quads, split in two
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(-3, 5), PathSettings()));
  ASSERT_GE(cell.tile.elms(), int(sizeof(dtMeshHeader)));
  const dtMeshHeader& h = Header(cell);
  EXPECT_EQ(h.magic, DT_NAVMESH_MAGIC);
  EXPECT_EQ(h.x, -3);
  EXPECT_EQ(h.y, 5);
  EXPECT_EQ(h.userId, 0u);
  EXPECT_GT(h.polyCount, 0);
  EXPECT_EQ(h.detailVertCount, 0);  // no detail meshes: Detour's stand-in adds no vertexes
  EXPECT_NEAR(h.walkableClimb, 0.7f, 1e-6);
  EXPECT_GT(h.bvNodeCount, 0);
  // The same geometry built twice gives the same bytes (no address inside).
  PathMesh again;
  ASSERT_TRUE(again.create(m, VecI2(-3, 5), PathSettings()));
  EXPECT_EQ(BytesOf(again.tile), BytesOf(cell.tile));
}

TEST(PathMeshCreate, NothingWalkableGivesAnEmptyCellAndTrue) {
  MeshBase steep;
  nav_scene::Scene s;
  s.quads.push_back({Vec(0, 0, 10), Vec(0, 30, 10), Vec(30, 30, 10), Vec(30, 0, 10)});  // a wall alone
  s.build(steep);
  MeshBase none;
  for (const MeshBase* m : {&steep, &none}) {
    PathMesh cell;
    EXPECT_TRUE(cell.create(*m, VecI2(0, 0), PathSettings()));
    EXPECT_EQ(cell.tile.elms(), 0);
  }
}

TEST(PathMeshCreate, FaceFlagsAreTheAreaIdsAndTheirPolygonFlags) {
  MeshBase m;
  nav_scene::Scene().ground(0, 0, 32, 2).build(m);
  m.include(MESH_TRI_FLAG);
  for (int i = 0; i < m.tris; i++) m.triFlag[i] = i < 4 ? 2 : 5;  // x < 16 area 2, the rest area 5
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(0, 0), PathSettings()));
  ASSERT_GT(cell.tile.elms(), 0);
  const dtMeshHeader& h = Header(cell);
  const dtPoly* polys = reinterpret_cast<const dtPoly*>(cell.tile.data() + dtAlign4(sizeof(dtMeshHeader)) +
                                                        dtAlign4(sizeof(float) * 3 * h.vertCount));
  bool seen2 = false, seen5 = false;
  for (int i = 0; i < h.polyCount; i++) {
    int area = polys[i].getArea();
    EXPECT_EQ(polys[i].flags, area == 2 ? 2 : 0) << area;
    seen2 |= area == 2;
    seen5 |= area == 5;
  }
  EXPECT_TRUE(seen2);
  EXPECT_TRUE(seen5);
}

TEST(PathMeshCreate, HostileGeometryEndsWithoutReadingOutside) {
  MeshBase m;
  nav_scene::Scene().ground(0, 0, 32, 1).build(m);
  m.triInd[1].z = 1000;  // past the vertexes
  PathMesh cell;
  EXPECT_FALSE(cell.create(m, VecI2(0, 0), PathSettings()));
  EXPECT_EQ(cell.tile.elms(), 0);
  MeshBase nan;
  nav_scene::Scene().ground(0, 0, 32, 2).build(nan);
  nan.vtxPos[3] = Vec(NAN, NAN, NAN);
  EXPECT_TRUE(cell.create(nan, VecI2(0, 0), PathSettings()) || cell.tile.elms() == 0);
}

// --- Detour finds its way over the cells ---
struct Detour {
  dtNavMesh* nav = dtAllocNavMesh();
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  ~Detour() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(nav);
  }
  bool add(const PathMesh& cell, float area_size) { return init(area_size) && addTile(cell); }
  // A mesh of area_size tiles; then each cell's tile goes in as it is.
  bool init(float area_size) {
    dtNavMeshParams p{};
    p.orig[0] = p.orig[1] = p.orig[2] = 0;
    p.tileWidth = p.tileHeight = area_size;
    p.maxTiles = 64;
    p.maxPolys = 4096;
    return dtStatusSucceed(nav->init(&p)) && dtStatusSucceed(query->init(nav, 2048));
  }
  bool addTile(const PathMesh& cell) {
    unsigned char* data = static_cast<unsigned char*>(dtAlloc(size_t(cell.tile.elms()), DT_ALLOC_PERM));
    std::memcpy(data, cell.tile.data(), size_t(cell.tile.elms()));
    if (dtStatusFailed(nav->addTile(data, cell.tile.elms(), DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      return false;
    }
    return true;
  }
  // Links from the tile at (x, y) into other tiles.
  int outerLinks(int x, int y) const {
    const dtMeshTile* t = nav->getTileAt(x, y, 0);
    int n = 0;
    for (int i = 0; t && i < t->header->polyCount; i++)
      for (unsigned l = t->polys[i].firstLink; l != DT_NULL_LINK; l = t->links[l].next)
        n += nav->getTileByRef(t->links[l].ref) != t;
    return n;
  }
  // The straight path's corners from a to b; empty when no complete path exists.
  std::vector<OV::Vec> path(const OV::Vec& a, const OV::Vec& b) {
    dtQueryFilter filter;
    float ext[3] = {1, 4, 1};
    dtPolyRef ra = 0, rb = 0;
    float pa[3], pb[3];
    query->findNearestPoly(&a.x, ext, &filter, &ra, pa);
    query->findNearestPoly(&b.x, ext, &filter, &rb, pb);
    if (!ra || !rb) return {};
    dtPolyRef polys[256];
    int n = 0;
    dtStatus st = query->findPath(ra, rb, pa, pb, &filter, polys, &n, 256);
    if (dtStatusFailed(st) || (st & DT_PARTIAL_RESULT) || n == 0) return {};
    float corners[3 * 64];
    int nc = 0;
    query->findStraightPath(pa, pb, polys, n, corners, nullptr, nullptr, &nc, 64);
    std::vector<OV::Vec> out;
    for (int i = 0; i < nc; i++) out.emplace_back(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
    return out;
  }
};

float Length(const std::vector<OV::Vec>& p) {
  float l = 0;
  for (size_t i = 1; i < p.size(); i++) l += Dist(p[i - 1], p[i]);
  return l;
}

TEST(PathMeshDetour, APathCrossesFlatGroundAndGoesAroundAWall) {
  PathSettings s;  // the default radius: erosion and null-span removal
  MeshBase flat;
  nav_scene::Scene().ground(1, 2, 32, 8).build(flat);
  PathMesh open;
  ASSERT_TRUE(open.create(flat, VecI2(1, 2), s));
  Detour d1;
  ASSERT_TRUE(d1.add(open, s.area_size));
  std::vector<OV::Vec> straight = d1.path(Vec(32 + 16, 0, 64 + 5), Vec(32 + 16, 0, 64 + 27));
  ASSERT_GE(straight.size(), 2u);
  EXPECT_NEAR(Length(straight), 22, 0.5);

  MeshBase walled;
  WalledArea().build(walled);
  PathMesh cell;
  ASSERT_TRUE(cell.create(walled, VecI2(1, 2), s));
  Detour d2;
  ASSERT_TRUE(d2.add(cell, s.area_size));
  std::vector<OV::Vec> around = d2.path(Vec(32 + 16, 0, 64 + 5), Vec(32 + 16, 0, 64 + 27));
  ASSERT_GE(around.size(), 3u);
  EXPECT_GT(Length(around), 26);  // past an end of the 24 m wall
  for (const OV::Vec& p : around) EXPECT_TRUE(p.x <= 32 + 4 || p.x >= 32 + 28 || p.z <= 64 + 15 || p.z >= 64 + 17);
  EXPECT_TRUE(ChfValid(cell.chf));
  for (int i = 0; i < cell.chf.spanCount; i++) EXPECT_NE(cell.chf.areas[i], RC_NULL_AREA);
}

// Ground over the areas (0..2, 0..2); each area's cell is built from all of
// it, as a generated area's geometry reaches past its edges.
TEST(PathMeshDetour, NeighbouringTilesLinkAndAPathCrossesTheirBorder) {
  PathSettings s;
  MeshBase ground;
  nav_scene::Scene().ground(0, 0, 3 * 32, 24).build(ground);
  PathMesh left, right, below;
  ASSERT_TRUE(left.create(ground, VecI2(1, 1), s));
  ASSERT_TRUE(right.create(ground, VecI2(2, 1), s));
  ASSERT_TRUE(below.create(ground, VecI2(1, 0), s));
  for (const PathMesh* c : {&left, &right, &below}) {
    const dtMeshHeader& h = Header(*c);
    const float x0 = float(c->xy.x) * 32, z0 = float(c->xy.y) * 32;
    // The tile ends on its area's edges, not a voxel past them.
    EXPECT_NEAR(h.bmin[0], x0, 1e-3) << c->xy.x << "," << c->xy.y;
    EXPECT_NEAR(h.bmax[0], x0 + 32, 1e-3);
    EXPECT_NEAR(h.bmin[2], z0, 1e-3);
    EXPECT_NEAR(h.bmax[2], z0 + 32, 1e-3);
  }
  Detour d;
  ASSERT_TRUE(d.init(s.area_size));
  ASSERT_TRUE(d.addTile(left));
  ASSERT_TRUE(d.addTile(right));
  ASSERT_TRUE(d.addTile(below));
  EXPECT_GT(d.outerLinks(1, 1), 0);
  EXPECT_GT(d.outerLinks(2, 1), 0);
  EXPECT_GT(d.outerLinks(1, 0), 0);
  const std::vector<OV::Vec> across = d.path(Vec(40, 0, 48), Vec(88, 0, 48));
  ASSERT_GE(across.size(), 2u) << "no path over the border x = 64";
  EXPECT_NEAR(across.back().x, 88, 0.1);
  EXPECT_NEAR(Length(across), 48, 0.5);
  const std::vector<OV::Vec> down = d.path(Vec(48, 0, 40), Vec(48, 0, 8));
  ASSERT_GE(down.size(), 2u) << "no path over the border z = 32";
  EXPECT_NEAR(down.back().z, 8, 0.1);
}

// --- Null-span removal ---
// Two cells side by side: the left holds an unwalkable span under a walkable
// one, the right one walkable span linked from both.
void TwoCells(rcCompactHeightfield& chf) {
  FreeChf(chf);
  chf.width = 2;
  chf.height = 1;
  chf.spanCount = 3;
  chf.walkableHeight = 10;
  chf.walkableClimb = 2;
  chf.cells = static_cast<rcCompactCell*>(rcAlloc(sizeof(rcCompactCell) * 2, RC_ALLOC_PERM));
  chf.spans = static_cast<rcCompactSpan*>(rcAlloc(sizeof(rcCompactSpan) * 3, RC_ALLOC_PERM));
  chf.areas = static_cast<unsigned char*>(rcAlloc(3, RC_ALLOC_PERM));
  chf.dist = static_cast<unsigned short*>(rcAlloc(6, RC_ALLOC_PERM));
  chf.cells[0].index = 0;
  chf.cells[0].count = 2;
  chf.cells[1].index = 2;
  chf.cells[1].count = 1;
  rcCompactSpan spans[3] = {};
  spans[0].y = 0, spans[0].h = 20;   // area 0
  spans[1].y = 30, spans[1].h = 40;  // walkable, links right to span 2 (index 0 there)
  spans[2].y = 31, spans[2].h = 40;
  for (rcCompactSpan& s : spans)
    for (int dir = 0; dir < 4; dir++) rcSetCon(s, dir, RC_NOT_CONNECTED);
  rcSetCon(spans[1], 2, 0);  // direction 2 is +x
  rcSetCon(spans[2], 0, 1);  // back to the left cell's second span
  std::memcpy(chf.spans, spans, sizeof(spans));
  chf.areas[0] = RC_NULL_AREA;
  chf.areas[1] = chf.areas[2] = 1;
  for (int i = 0; i < 3; i++) chf.dist[i] = uint16_t(10 + i);
}

TEST(RemoveNullSpans, KeptSpansAreRenumberedAndRelinked) {
  rcCompactHeightfield chf;
  TwoCells(chf);
  ASSERT_TRUE(ChfValid(chf));
  RemoveNullSpans(chf);
  ASSERT_EQ(chf.spanCount, 2);
  EXPECT_EQ(chf.cells[0].index, 0u);
  EXPECT_EQ(chf.cells[0].count, 1u);
  EXPECT_EQ(chf.cells[1].index, 1u);
  EXPECT_EQ(chf.cells[1].count, 1u);
  EXPECT_EQ(rcGetCon(chf.spans[0], 2), 0);
  EXPECT_EQ(rcGetCon(chf.spans[1], 0), 0);  // was 1: the null span below it is gone
  EXPECT_EQ(chf.spans[0].y, 30);
  EXPECT_EQ(chf.dist[0], 11);
  EXPECT_EQ(chf.dist[1], 12);
  EXPECT_TRUE(ChfValid(chf));
  FreeChf(chf);
}

TEST(RemoveNullSpans, ALinkThatNoLongerConnectsIsCut) {
  rcCompactHeightfield chf;
  TwoCells(chf);
  chf.spans[2].y = 40;  // 10 above the left span: more than the climb of 2
  RemoveNullSpans(chf);
  EXPECT_EQ(rcGetCon(chf.spans[0], 2), RC_NOT_CONNECTED);
  EXPECT_EQ(rcGetCon(chf.spans[1], 0), RC_NOT_CONNECTED);
  FreeChf(chf);
}

TEST(RemoveNullSpans, NothingChangesWithoutANullSpan) {
  rcCompactHeightfield chf;
  TwoCells(chf);
  chf.areas[0] = 3;
  Bytes before = SaveRaw(chf);
  RemoveNullSpans(chf);
  EXPECT_EQ(SaveRaw(chf), before);
  FreeChf(chf);
}

// --- Raw and compressed heightfields ---
TEST(CompactHeightfieldFile, RoundTripsByteForByteAndRefusesEveryCut) {
  MeshBase m;
  WalledArea().build(m);
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(1, 2), PathSettings()));
  ASSERT_GT(cell.chf.spanCount, 0);
  Bytes raw = SaveRaw(cell.chf);
  EXPECT_EQ(raw[0], 0);  // version
  rcCompactHeightfield back;
  {
    File f(raw.data(), int(raw.size()));
    ASSERT_TRUE(LoadChf(back, f));
  }
  EXPECT_EQ(SaveRaw(back), raw);
  EXPECT_EQ(back.spanCount, cell.chf.spanCount);
  EXPECT_NE(back.dist, nullptr);
  for (size_t cut = 0; cut < raw.size(); cut += 1 + cut / 64) {
    File f(raw.data(), int(cut));
    EXPECT_FALSE(LoadChf(back, f)) << cut;
    EXPECT_EQ(back.spans, nullptr);
    EXPECT_EQ(back.cells, nullptr);
  }
}

TEST(CompactHeightfieldFile, BadLinksRangesAndVersionsAreRefused) {
  rcCompactHeightfield chf;
  TwoCells(chf);
  Bytes good = SaveRaw(chf);
  FreeChf(chf);
  size_t cells_at = good.size() - (2 * 4 + 3 * 8 + 3 + 1 + 6);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"version 1", 0, 1},
      {"a cell range past the spans", cells_at + 4, 3},           // right cell starts at span 3
      {"cell ranges that overlap", cells_at + 4, 1},              // right cell starts at span 1
      // Links: 6 bits a direction from bit 0 of each span's last four bytes;
      // byte 5 of a span holds direction 1's top bits and direction 2's low ones.
      {"a link past its neighbour's spans", cells_at + 8 + 8 + 5, 0x4F},  // span 1, +x: link 4
      {"a link out of the grid", cells_at + 8 + 16 + 5, 0x0F},            // span 2, +x: link 0
  };
  for (const Case& c : cases) {
    Bytes b = good;
    b[c.at] = c.value;
    File f(b.data(), int(b.size()));
    EXPECT_FALSE(LoadChf(chf, f)) << c.what;
  }
  {
    File f(good.data(), int(good.size()));
    EXPECT_TRUE(LoadChf(chf, f));  // the cases above fail for their byte alone
  }
  // Counts far past the bytes left allocate nothing.
  File w;
  w.openWriteMemBlocks(64);
  w.putVarUInt(0);
  for (uint32_t v : {60000u, 60000u, 2000000000u, 10u, 2u, 0u, 0u, 0u}) w.putVarUInt(v);
  Bytes huge = TakePathMesh(w);
  File h(huge.data(), int(huge.size()));
  EXPECT_FALSE(LoadChf(chf, h));
}

// --- The chunk body ---
TEST(PathMeshChunk, AnEmptyCellWritesVersionAndSizeOnly) {
  PathMesh cell;
  EXPECT_EQ(Save(cell), (Bytes{1, 0}));
  PathMesh back;
  EXPECT_TRUE(Load(back, Bytes{1, 0}));
  EXPECT_EQ(back.tile.elms(), 0);
}

TEST(PathMeshChunk, ALoadedBodyKeepsItsBytesAndTheTileItsArea) {
  MeshBase m;
  WalledArea().build(m);
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(1, 2), PathSettings()));
  Bytes body = Save(cell);
  PathMesh back;
  ASSERT_TRUE(Load(back, body));
  EXPECT_EQ(BytesOf(back.tile), BytesOf(cell.tile));  // unchanged: no address patched in
  EXPECT_EQ(back.xy.x, 1);
  EXPECT_EQ(back.xy.y, 2);
  EXPECT_GT(back.chf_compressed.elms(), 0);
  EXPECT_EQ(back.chf.spanCount, 0);  // kept compressed
  EXPECT_EQ(Save(back), body);       // written back unchanged, not recompressed

  // The kept bytes are the raw heightfield under the engine's compression.
  File packed(back.chf_compressed.data(), back.chf_compressed.elms());
  File raw;
  ASSERT_TRUE(Decompress(packed, raw, true));
  raw.pos(0);
  rcCompactHeightfield chf;
  ASSERT_TRUE(LoadChf(chf, raw));
  EXPECT_EQ(SaveRaw(chf), SaveRaw(cell.chf));
}

Bytes PrevCompressed(const Bytes& data) {
  File src(data.data(), int(data.size())), stream;
  stream.openWriteMemBlocks(4096);
  EXPECT_TRUE(CompressRaw(src, stream, COMPRESS_LZMA, 5, false));
  Bytes s = TakePathMesh(stream);
  File h;
  h.openWriteMemBlocks(4096);
  h.putVarUInt(COMPRESS_LZMA + 1);
  h.putVarULong(data.size());
  uint64_t c = s.size();
  int bytes = 0;
  for (uint64_t n = data.size(); n; n >>= 8) bytes++;
  h.put(&c, bytes);
  h.put(s.data(), int(s.size()));
  return TakePathMesh(h);
}

Bytes V0Body(const Bytes& tile, const Bytes& blob) {
  File f;
  f.openWriteMemBlocks(4096);
  f.putVarUInt(0);
  f.put(uint32_t(tile.size()));
  f.put(tile.data(), int(tile.size()));
  if (!tile.empty()) {
    f.put(uint32_t(blob.size()));
    f.put(blob.data(), int(blob.size()));
  }
  return TakePathMesh(f);
}

TEST(PathMeshChunk, VersionZeroDecompressesItsHeightfield) {
  MeshBase m;
  WalledArea().build(m);
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(1, 2), PathSettings()));
  Bytes raw = SaveRaw(cell.chf);
  PathMesh back;
  ASSERT_TRUE(Load(back, V0Body(BytesOf(cell.tile), PrevCompressed(raw))));
  EXPECT_EQ(BytesOf(back.tile), BytesOf(cell.tile));
  EXPECT_EQ(back.chf_compressed.elms(), 0);  // the blob is dropped
  EXPECT_EQ(SaveRaw(back.chf), raw);
  EXPECT_EQ(back.xy.y, 2);
  // An empty blob is accepted; a damaged one empties the cell.
  EXPECT_TRUE(Load(back, V0Body(BytesOf(cell.tile), {})));
  Bytes bad = PrevCompressed(raw);
  bad.resize(bad.size() / 2);
  EXPECT_FALSE(Load(back, V0Body(BytesOf(cell.tile), bad)));
  EXPECT_EQ(back.tile.elms(), 0);
}

TEST(PathMeshChunk, BadBodiesEmptyTheCell) {
  MeshBase m;
  WalledArea().build(m);
  PathMesh cell;
  ASSERT_TRUE(cell.create(m, VecI2(1, 2), PathSettings()));
  Bytes body = Save(cell);
  PathMesh back;
  for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 32) {
    EXPECT_FALSE(Load(back, Bytes(body.begin(), body.begin() + long(cut)))) << cut;
    EXPECT_EQ(back.tile.elms(), 0);
    EXPECT_EQ(back.chf_compressed.elms(), 0);
  }
  Bytes v2 = body;
  v2[0] = 2;
  EXPECT_FALSE(Load(back, v2));
  // A tile shorter than its header.
  File f;
  f.openWriteMemBlocks(64);
  f.putVarUInt(1).putVarUInt(12);
  for (int i = 0; i < 12; i++) f.put(uint8_t(7));
  f.putVarUInt(0);
  EXPECT_FALSE(Load(back, TakePathMesh(f)));
  EXPECT_EQ(back.xy.x, 0);
  // A raw heightfield claiming more than a cell can hold is not expanded.
  EXPECT_FALSE(Load(back, V0Body(BytesOf(cell.tile), PrevCompressed(Bytes(size_t(MaxRawChfBytes) + 1, 0)))));
}

std::vector<std::string>* LogLines = nullptr;

TEST(RecastErrorLog, OnlyErrorsBecomeLogLines) {
  std::vector<std::string> lines;
  LogLines = &lines;
  void (*saved)(const Str&) = LogCallback;
  LogCallback = [](const Str& line) { LogLines->push_back(EncodeUTF8(line).text()); };
  Str saved_file = LogName();
  SetLogFile(Str());
  RecastErrorLog ctx;
  ctx.log(RC_LOG_PROGRESS, "step %d", 1);
  ctx.log(RC_LOG_WARNING, "odd");
  ctx.log(RC_LOG_ERROR, "rcBuildRegions: Region id overflow %d", 7);
  LogCallback = saved;
  SetLogFile(saved_file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[Recast] rcBuildRegions: Region id overflow 7\n");
  EXPECT_EQ(ctx.getAccumulatedTime(RC_TIMER_TOTAL), -1);
}

TEST(PathWorld, JoiningACellFailsWithoutADetourMesh) {
  PathWorld w;
  PathMesh cell;
  EXPECT_TRUE(w.set(VecI2(0, 0), nullptr));
  EXPECT_FALSE(w.set(VecI2(0, 0), &cell));
  EXPECT_EQ(w.cells.elms(), 0);
  EXPECT_EQ(cell.owner, nullptr);
}

}  // namespace
