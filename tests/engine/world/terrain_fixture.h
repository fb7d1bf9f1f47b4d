// Terrain test fixtures: real materials through the "Material" cache (files
// named by their UID in a temporary working folder), heightmaps filled by
// rule or from a seed, and the built mesh flattened to bytes for comparison.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/misc/uid.h"
#include "engine/render/material.h"
#include "engine/world/heightmap.h"
#include "tests/support/mtrl_builder.h"

namespace terrain {

using namespace OV;

class Materials : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_terrain_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    held_.clear();
    ShutMaterials();
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  // Material n (1, 2, ...), made on first use; its name is its UID's text.
  const MaterialPtr& material(int n) {
    while (int(held_.size()) < n) {
      UID id;
      id.h[0] = uint64_t(held_.size() + 1);
      id.h[1] = 0x7E44A1;
      char16_t text[UID::TextLength + 1];
      Str8 name(id.toText(text));
      const mtrl::Bytes b = mtrl::Build(18, mtrl::Old());
      std::ofstream(name.text(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
      MaterialPtr m;
      EXPECT_TRUE(m.get(id));
      held_.push_back(m);
    }
    return held_[size_t(n - 1)];
  }

  std::vector<MaterialPtr> held_;
  std::string root_;
  std::filesystem::path saved_;
};

// Random heights in [0, amplitude) and, per vertex, one to `slots` materials
// of 1..materials with random weights.
inline void FillRandom(Heightmap& hm, uint32_t seed, float amplitude, int materials, int slots,
                       const std::vector<MaterialPtr>& list) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  const MaterialPtr none;
  for (int y = 0; y < hm.res(); y++)
    for (int x = 0; x < hm.res(); x++) {
      hm.setHeight(x, y, unit(rng) * amplitude);
      const MaterialPtr* m[5] = {&none, &none, &none, &none, &none};
      float w[5] = {};
      const int used = 1 + int(rng() % uint32_t(slots));
      for (int k = 0; k < used; k++) {
        m[k] = &list[rng() % uint32_t(materials)];
        w[k] = 0.05f + unit(rng);
      }
      hm.setMaterial(x, y, *m[0], *m[1], *m[2], *m[3], *m[4], w);
    }
}

inline void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Everything the build writes: levels, distances, bounds, parts with their
// flags, materials (by address) and every vertex and triangle array.
inline std::vector<uint8_t> MeshBytes(const Mesh& mesh) {
  std::vector<uint8_t> out;
  const int levels = mesh.levels();
  Put(out, &levels, sizeof(levels));
  Put(out, &mesh.ext, sizeof(mesh.ext));
  Put(out, &mesh.lodCenter, sizeof(mesh.lodCenter));
  for (int l = 0; l < levels; l++) {
    const MeshLod& lod = mesh.lod(l);
    Put(out, &lod.dist2, sizeof(lod.dist2));
    for (const MeshPart& p : lod.parts) {
      const MeshBase& b = p.base;
      Put(out, &p.drawFlags, 1);
      const Material* m[5] = {p.variation.material(), p.materials[0](), p.materials[1](), p.materials[2](),
                              p.materials[3]()};
      Put(out, m, sizeof(m));
      Put(out, &b.vtxs, sizeof(b.vtxs));
      Put(out, &b.tris, sizeof(b.tris));
      const uint64_t mask = b.componentMask();
      Put(out, &mask, sizeof(mask));
      if (b.vtxPos) Put(out, b.vtxPos, sizeof(Vec) * size_t(b.vtxs));
      if (b.vtxNrm) Put(out, b.vtxNrm, sizeof(Vec) * size_t(b.vtxs));
      if (b.vtxColor) Put(out, b.vtxColor, sizeof(Color) * size_t(b.vtxs));
      if (b.vtxMaterial) Put(out, b.vtxMaterial, sizeof(VecB4) * size_t(b.vtxs));
      if (b.triInd) Put(out, b.triInd, sizeof(VecI) * size_t(b.tris));
    }
  }
  return out;
}

// A vertex's grid coordinates from its position in the unit square.
inline VecI2 GridOf(const Vec& p, int res) {
  return VecI2(int(std::lround(p.x * float(res - 1))), int(std::lround(p.z * float(res - 1))));
}

}  // namespace terrain
