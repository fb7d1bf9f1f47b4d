// Mesh preparation beside what it is measured against, on the same data in one run:
// - MeshBase::optimize (faces) on a 1,000,000-triangle grid (also with its
//   triangles shuffled) and on Wuson.ply, against meshoptimizer's
//   meshopt_optimizeVertexCacheFifo with the same cache size (goal: within
//   3x); both report acmr from meshopt_analyzeVertexCache (FIFO of 64);
// - meshlet payload validation of a 100,000-triangle mesh, against
//   meshopt_buildMeshlets + meshopt_computeMeshletBounds on it (goal: within 2x);
// - the renderer's three unit meshes, built as display creation builds them
//   (goal: well under 1 ms each).
// A comparison runs after its engine twin and reports engine_slowdown =
// engine CPU time / peer CPU time; the face orders' twins also report
// acmr_behind = engine acmr - meshoptimizer's acmr, how far the strip order
// trails (positive: more misses per triangle). 2CylinderEngine.glb (its meshes
// joined, vertexes split at hard edges as the file has them) with its
// triangles shuffled shows the widest gap: split vertexes end strips early.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/mesh/unit_meshes.h"
#include "tools/mesh/meshlet_build.h"

using namespace OV;

namespace {

std::map<std::string, double>& EngineTimes() {
  static std::map<std::string, double> t;
  return t;
}

std::map<std::string, double>& EngineAcmr() {
  static std::map<std::string, double> a;
  return a;
}

template <typename F> void Timed(benchmark::State& state, const std::string& key, bool engine, F&& body) {
  double total = 0;
  for (auto _ : state) total += body();
  const double per = total / double(state.iterations());
  if (engine) {
    EngineTimes()[key] = per;
    return;
  }
  if (auto it = EngineTimes().find(key); it != EngineTimes().end()) state.counters["engine_slowdown"] = it->second / per;
}

double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

// --- Meshes ---

// A grid of 1,000,000 triangles (500 x 1000 quads split) in row order; the
// shuffled form shows the cost of scattered faces (both sides slow down).
void Grid(MeshBase& m, bool shuffled) {
  m.createPlane(501, 1001);
  m.quadToTri(2);
  std::mt19937 rng(5);
  for (int t = m.tris - 1; shuffled && t > 0; t--) std::swap(m.triInd[t], m.triInd[int(rng() % unsigned(t + 1))]);
}

// Wuson.ply through assimp, corners at one position joined.
void Wuson(MeshBase& m) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(OV_ASSIMP_MODELS "/PLY/Wuson.ply", aiProcess_Triangulate);
  if (!scene || !scene->mNumMeshes) return;
  const aiMesh* mesh = scene->mMeshes[0];
  std::vector<Vec> pos(mesh->mNumVertices);
  for (unsigned v = 0; v < mesh->mNumVertices; v++) pos[v].set(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
  std::vector<unsigned> remap(pos.size());
  const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, pos.size(), pos.data(), pos.size(), sizeof(Vec));
  int tris = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++) tris += mesh->mFaces[f].mNumIndices == 3;
  m.create(int(unique), 0, tris, 0, 0);
  for (size_t v = 0; v < pos.size(); v++) m.vtxPos[remap[v]] = pos[v];
  int t = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++) {
    if (mesh->mFaces[f].mNumIndices != 3) continue;
    const unsigned* c = mesh->mFaces[f].mIndices;
    m.triInd[t++].set(int(remap[c[0]]), int(remap[c[1]]), int(remap[c[2]]));
  }
}

// 2CylinderEngine.glb's meshes joined as assimp gives them (identical
// vertexes joined, so split where normals differ), the triangles shuffled.
void ShuffledEngine(MeshBase& m) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(OV_ASSIMP_MODELS "/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                                           aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
  if (!scene) return;
  int vtxs = 0, tris = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    vtxs += int(scene->mMeshes[i]->mNumVertices);
    for (unsigned f = 0; f < scene->mMeshes[i]->mNumFaces; f++) tris += scene->mMeshes[i]->mFaces[f].mNumIndices == 3;
  }
  m.create(vtxs, 0, tris, 0, 0);
  int v0 = 0, t = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    const aiMesh* mesh = scene->mMeshes[i];
    for (unsigned v = 0; v < mesh->mNumVertices; v++)
      m.vtxPos[v0 + int(v)].set(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
      if (mesh->mFaces[f].mNumIndices != 3) continue;
      const unsigned* c = mesh->mFaces[f].mIndices;
      m.triInd[t++].set(v0 + int(c[0]), v0 + int(c[1]), v0 + int(c[2]));
    }
    v0 += int(mesh->mNumVertices);
  }
  std::mt19937 rng(5);
  for (int i = m.tris - 1; i > 0; i--) std::swap(m.triInd[i], m.triInd[int(rng() % unsigned(i + 1))]);
}

const MeshBase& Source(int which) {
  static MeshBase meshes[4];
  MeshBase& m = meshes[which];
  if (!m.tris) which == 1 ? Wuson(m) : which == 3 ? ShuffledEngine(m) : Grid(m, which == 2);
  return m;
}

std::vector<unsigned> Indexes(const MeshBase& m) {
  std::vector<unsigned> out(size_t(m.tris) * 3);
  for (int t = 0; t < m.tris; t++)
    for (int k = 0; k < 3; k++) out[size_t(t) * 3 + size_t(k)] = unsigned((&m.triInd[t].x)[k]);
  return out;
}

double Acmr(const std::vector<unsigned>& ind, int vtxs) {
  return meshopt_analyzeVertexCache(ind.data(), ind.size(), size_t(vtxs), 64, 0, 0).acmr;
}

const char* Name(int which) {
  return which == 1 ? "wuson" : which == 2 ? "shuffled grid" : which == 3 ? "shuffled 2CylinderEngine" : "grid";
}

// --- Face order ---

void BM_Optimize(benchmark::State& state) {
  const int which = int(state.range(0));
  const MeshBase& src = Source(which);
  double acmr = 0;
  Timed(state, std::string("order ") + Name(which), true, [&] {
    MeshBase m;
    m.copy(src);
    const double start = Cpu();
    m.optimize(true, false);
    const double t = Cpu() - start;
    acmr = Acmr(Indexes(m), m.vtxs);
    return t;
  });
  state.counters["acmr"] = acmr;
  state.counters["acmr_input"] = Acmr(Indexes(src), src.vtxs);
  EngineAcmr()[Name(which)] = acmr;
  state.SetLabel(Name(which));
}

void BM_Optimize_MeshoptFifo(benchmark::State& state) {
  const int which = int(state.range(0));
  const MeshBase& src = Source(which);
  const std::vector<unsigned> in = Indexes(src);
  std::vector<unsigned> out(in.size());
  Timed(state, std::string("order ") + Name(which), false, [&] {
    const double start = Cpu();
    meshopt_optimizeVertexCacheFifo(out.data(), in.data(), in.size(), size_t(src.vtxs), 64);
    return Cpu() - start;
  });
  const double acmr = Acmr(out, src.vtxs);
  state.counters["acmr"] = acmr;
  char label[96];
  if (auto it = EngineAcmr().find(Name(which)); it != EngineAcmr().end()) {
    state.counters["acmr_behind"] = it->second - acmr;
    std::snprintf(label, sizeof label, "%s: engine acmr %.3f, %.3f behind meshoptimizer's %.3f", Name(which),
                  it->second, it->second - acmr, acmr);
  } else {
    std::snprintf(label, sizeof label, "%s", Name(which));
  }
  state.SetLabel(label);
}

// --- Meshlet payload validation ---

MeshRender& PayloadMesh() {
  static MeshRender r;
  if (r.hasMeshlets()) return r;
  MeshBase m;
  m.createPlane(224, 224);  // 223^2 quads: 99,458 triangles
  m.quadToTri(2);
  r.create(m);
  ovmesh::BuildMeshlets(r);
  return r;
}

void BM_ValidateMeshlets(benchmark::State& state) {
  MeshRender& r = PayloadMesh();
  bool ok = false;
  Timed(state, "meshlets", true, [&] {
    r.meshletsChanged();
    const double start = Cpu();
    ok = r.validateMeshlets();
    return Cpu() - start;
  });
  state.counters["valid"] = ok;
  state.counters["triangles"] = r.tris;
}

void BM_ValidateMeshlets_MeshoptBuild(benchmark::State& state) {
  MeshBase m;
  m.createPlane(224, 224);
  m.quadToTri(2);
  std::vector<float> pos(size_t(m.vtxs) * 3);
  for (int i = 0; i < m.vtxs; i++) pos[size_t(i) * 3] = m.vtxPos[i].x, pos[size_t(i) * 3 + 1] = m.vtxPos[i].y, pos[size_t(i) * 3 + 2] = m.vtxPos[i].z;
  const std::vector<unsigned> ind = Indexes(m);
  const size_t max = meshopt_buildMeshletsBound(ind.size(), 64, 124);
  std::vector<meshopt_Meshlet> ms(max);
  std::vector<unsigned> mv(max * 64);
  std::vector<unsigned char> mt(max * 124 * 3);
  Timed(state, "meshlets", false, [&] {
    const double start = Cpu();
    const size_t n = meshopt_buildMeshlets(ms.data(), mv.data(), mt.data(), ind.data(), ind.size(), pos.data(),
                                           size_t(m.vtxs), 12, 64, 124, 0);
    for (size_t i = 0; i < n; i++) {
      const meshopt_Bounds b = meshopt_computeMeshletBounds(&mv[ms[i].vertex_offset], &mt[ms[i].triangle_offset],
                                                            ms[i].triangle_count, pos.data(), size_t(m.vtxs), 12);
      benchmark::DoNotOptimize(b.radius);
    }
    return Cpu() - start;
  });
}

// --- Unit meshes ---

void BM_UnitMeshes(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double start = Cpu();
    CreateUnitMeshes();
    total += Cpu() - start;
    DeleteUnitMeshes();
  }
  state.counters["ms_each"] = total / double(state.iterations()) / 3 * 1000;
}

}  // namespace

// Wuson takes well under a millisecond: enough runs of it for a steady figure.
BENCHMARK(BM_Optimize)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Optimize)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Optimize_MeshoptFifo)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Optimize_MeshoptFifo)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ValidateMeshlets)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ValidateMeshlets_MeshoptBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnitMeshes)->Unit(benchmark::kMillisecond)->Iterations(20);
