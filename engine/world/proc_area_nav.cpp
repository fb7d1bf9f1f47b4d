// The navigation cell of a generated area: its terrain (with a border of four
// samples, so the cell's edge sees the slopes beyond it), the application's
// geometry and the scatter solids, in world coordinates, built by Recast.
#include <memory>
#include <vector>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/mesh/simplify.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_mesh_convert.h"
#include "engine/world/path_mesh.h"
#include "engine/world/proc_area.h"
#include "engine/world/proc_terrain.h"

namespace OV::Game {
namespace {

constexpr int NavBorder = 4;  // samples beyond each side of the area

void SetFlags(uint8_t* flags, int n, uint8_t v) {
  for (int i = 0; i < n; i++) flags[i] = v;
}

// Faces without flags get flags of 1; flags the mesh brings stay.
void FlagFaces(MeshBase& m) {
  if (m.tris && !m.triFlag) {
    m.include(MESH_TRI_FLAG);
    SetFlags(m.triFlag, m.tris, 1);
  }
  if (m.quads && !m.quadFlag) {
    m.include(MESH_QUAD_FLAG);
    SetFlags(m.quadFlag, m.quads, 1);
  }
}

void NavTerrain(int32_t seed, VecI2 xy, int res, float s, MeshBase& out) {
  PerlinNoise noise;
  noise.create(uint32_t(seed));
  const ProcHeightFunc hook = ProcHooks().height;
  const int m = res + 2 * NavBorder;
  const double step = double(s) / (res - 1);
  out.create(m * m, 0, 2 * (m - 1) * (m - 1), 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) {
      const double x = double(xy.x) * s + (i - NavBorder) * step, z = double(xy.y) * s + (j - NavBorder) * step;
      float h = ProcTerrainHeight(noise, x, z);
      if (hook) h = hook(float(x), float(z), h);
      out.vtxPos[j * m + i] = Vec(float(x), h, float(z));
    }
  VecI* tri = out.triInd;
  for (int j = 0; j + 1 < m; j++)
    for (int i = 0; i + 1 < m; i++) {
      const int a = j * m + i, b = a + 1, c = a + m, d = c + 1;
      *tri++ = VecI(a, c, b);
      *tri++ = VecI(b, c, d);
    }
  out.simplify(TerrainSimplifySettings());
  out.include(MESH_TRI_FLAG);
  SetFlags(out.triFlag, out.tris, 1);
}

Matrix SolidMatrix(const ScatterSnap& solid, VecI2 xy, float s) {
  Matrix m;
  m.setRotateY(solid.angle);
  m.scale(solid.scale);
  m.pos = Vec(float(xy.x) * s + solid.pos.x, solid.pos.y, float(xy.y) * s + solid.pos.z);
  return m;
}

}  // namespace

PathMesh* buildNavCell(int32_t seed, VecI2 xy, int res, MeshBase& app_geometry, const Memc<ScatterSnap>& solids,
                       PathSettings& settings, int32_t& scatter_faces, float s) {
  scatter_faces = 0;
  MeshBase terrain;
  if (res >= 2 && s > 0) NavTerrain(seed, xy, res, s, terrain);

  std::vector<const MeshBase*> parts{&terrain};
  if (app_geometry.tris + app_geometry.quads > 0) {
    FlagFaces(app_geometry);
    parts.push_back(&app_geometry);
  }
  // Part meshes are kept in a list of their own: their addresses must hold
  // until the combination.
  int count = 0;
  for (int i = solids.elms() - 1; i >= 0; i--)
    if (solids[i].body) count += solids[i].body->parts.elms();
  std::unique_ptr<MeshBase[]> solid_meshes(new MeshBase[size_t(count)]);
  int used = 0;
  for (int i = solids.elms() - 1; i >= 0; i--) {
    const ScatterSnap& solid = solids[i];
    if (!solid.body || !solid.body->parts.elms()) continue;
    const Matrix matrix = SolidMatrix(solid, xy, s);
    for (int p = solid.body->parts.elms() - 1; p >= 0; p--) {
      MeshBase& mesh = solid_meshes[size_t(used++)];
      CreateFromPhysPart(mesh, solid.body->parts[p]);
      if (mesh.tris + mesh.quads <= 0) continue;
      mesh.transform(matrix);
      mesh.include((mesh.tris ? MESH_TRI_FLAG : 0) | (mesh.quads ? MESH_QUAD_FLAG : 0));
      SetFlags(mesh.triFlag, mesh.tris, 1);
      SetFlags(mesh.quadFlag, mesh.quads, 1);
      scatter_faces += mesh.tris + mesh.quads;
      parts.push_back(&mesh);
    }
  }

  MeshBase combined;
  if (parts.size() > 1) combined.combine(parts.data(), int(parts.size()));
  const MeshBase& geometry = parts.size() > 1 ? combined : terrain;

  settings.setAreaSize(s);
  PathMesh* cell = nullptr;
  NewPathMesh(cell);
  if (!cell->create(geometry, xy, settings)) DeletePathMesh(cell);
  return cell;
}

}  // namespace OV::Game
