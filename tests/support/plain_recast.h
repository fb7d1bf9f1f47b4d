// The navigation tile of one area built by calling Recast and Detour
// directly, step by step with the values the engine's build uses (triangle
// meshes only): the peer of PathMesh::create. Erosion runs when the radius
// asks for it; the engine's removal of null spans does not.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include "engine/geometry/box.h"
#include "engine/mesh/mesh_base.h"
#include "engine/world/path_mesh.h"

namespace plain_recast {

// Runs the mesh through Recast's stages in order (voxels, filters, compact field, regions,
// contours, polygons) and has Detour pack the polygons into tile data. A stage runs only while ok
// still holds. The result is empty when a stage fails or no polygon comes out. There is no early
// return, so the Recast objects are freed on every path.
inline std::vector<uint8_t> Tile(const OV::MeshBase& m, OV::VecI2 xy, const OV::PathSettings& s) {
  std::vector<uint8_t> out;
  OV::PathGrid g = OV::GetPathGrid(s);
  rcContext ctx(false);
  OV::Box box(m);
  // The padding lets geometry just outside the area count near its edges. With radius 2 and cs 0.5
  // it is 2.5 units, so area 1 of size 50 spans 47.5 to 102.5.
  float border = float(g.radius + 3) * g.cs;
  float bmin[3] = {float(xy.x) * s.area_size - border, box.min.y, float(xy.y) * s.area_size - border};
  float bmax[3] = {float(xy.x + 1) * s.area_size + border, box.max.y, float(xy.y + 1) * s.area_size + border};
  rcHeightfield* hf = rcAllocHeightfield();
  rcCompactHeightfield chf;
  rcContourSet* cset = rcAllocContourSet();
  rcPolyMesh* pm = rcAllocPolyMesh();
  std::vector<unsigned char> areas(size_t(m.tris), 1);
  const float* verts = &m.vtxPos[0].x;
  const int* tris = &m.triInd[0].x;
  bool ok = rcCreateHeightfield(&ctx, *hf, g.size, g.size, bmin, bmax, g.cs, g.ch);
  if (ok) {
    // The slope is in radians and Recast wants degrees. Triangles that are too steep drop from
    // area 1 to 0, the unwalkable area.
    rcClearUnwalkableTriangles(&ctx, s.slope * 180 / RC_PI, verts, m.vtxs, tris, m.tris, areas.data());
    ok = rcRasterizeTriangles(&ctx, verts, m.vtxs, tris, areas.data(), m.tris, *hf, g.climb);
  }
  if (ok) {
    // This filter must come before the ledge filter, whose result it would otherwise override.
    rcFilterLowHangingWalkableObstacles(&ctx, g.climb, *hf);
    rcFilterLedgeSpans(&ctx, g.height, g.climb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, g.height, *hf);
    ok = rcBuildCompactHeightfield(&ctx, g.height, g.climb, *hf, chf);
  }
  if (ok && g.radius > 0) ok = rcErodeWalkableArea(&ctx, g.radius, chf);
  // The regions need the distance field. The cells set aside as border here get no contours, and
  // the contour step takes them off the bounds, so pm->bmin is the unpadded corner.
  ok = ok && rcBuildDistanceField(&ctx, chf) &&
       rcBuildRegions(&ctx, chf, int(std::ceil(s.radius / chf.cs)) + 3, 64, 400) &&
       rcBuildContours(&ctx, chf, 1.3f, int(12 / chf.cs), *cset, RC_CONTOUR_TESS_WALL_EDGES) &&
       rcBuildPolyMesh(&ctx, *cset, 6, *pm);
  if (ok && pm->npolys) {
    for (int i = 0; i < pm->npolys; i++) pm->flags[i] = pm->areas[i] == 1 ? 1 : pm->areas[i] == 2 ? 2 : 0;
    dtNavMeshCreateParams p;
    // The zeroed detail mesh pointers make Detour triangulate the polygons itself.
    std::memset(&p, 0, sizeof(p));
    p.verts = pm->verts;
    p.vertCount = pm->nverts;
    p.polys = pm->polys;
    p.polyAreas = pm->areas;
    p.polyFlags = pm->flags;
    p.polyCount = pm->npolys;
    p.nvp = pm->nvp;
    p.tileX = xy.x;
    p.tileY = xy.y;
    rcVcopy(p.bmin, pm->bmin);
    rcVcopy(p.bmax, pm->bmax);
    // These three are in world units, unlike the cell counts given to Recast above.
    p.walkableHeight = s.height;
    p.walkableRadius = s.radius;
    p.walkableClimb = std::max(s.climb, chf.ch);
    p.cs = chf.cs;
    p.ch = chf.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (dtCreateNavMeshData(&p, &data, &size)) out.assign(data, data + size);
    dtFree(data);
  }
  rcFreeHeightField(hf);
  rcFreeContourSet(cset);
  rcFreePolyMesh(pm);
  return out;
}

}  // namespace plain_recast
