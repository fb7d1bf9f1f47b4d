// Counts in mesh files are held against the smallest stored body of one
// element: a file that claims as many parts or meshes as it has bytes is
// refused within a small multiple of its size, and files made of the smallest
// bodies still load.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_group.h"
#include "tests/support/mshr_builder.h"

using namespace OV;
using mshr::Bytes;
using mshr::Put;
using mshr::PutVarUInt;

namespace {

// What a refused 1 MiB file may cost (the shadow of ASan's allocations counts too).
#ifdef __SANITIZE_ADDRESS__
constexpr long BoundMiB = 128;
#else
constexpr long BoundMiB = 64;
#endif
constexpr uint32_t Claimed = 1u << 20;  // as many elements as the file has bytes after its header

long PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

void PutMagic(Bytes& b, uint32_t magic) { Put(b, magic); }

// "MSHL": version 0, the part count, the distance, then the parts' bytes.
Bytes Level(uint32_t parts, const Bytes& bodies) {
  Bytes b;
  PutMagic(b, Mesh::LodMagic);
  PutVarUInt(b, 0);
  Put(b, parts);
  Put(b, 0.0f);
  b.insert(b.end(), bodies.begin(), bodies.end());
  return b;
}

// "MSHG" version 3: the extent, the mesh count, then the meshes' bytes.
Bytes Group(uint32_t meshes, const Bytes& bodies) {
  Bytes b;
  PutMagic(b, MeshGroup::Magic);
  PutVarUInt(b, 3);
  b.insert(b.end(), 24, 0);
  PutVarUInt(b, meshes);
  b.insert(b.end(), bodies.begin(), bodies.end());
  return b;
}

// The smallest part: version 8 with an empty name and no variations, an empty
// version-3 MSHB and an empty version-1 MSHR.
Bytes SmallestPart() {
  Bytes b;
  PutVarUInt(b, 8);
  b.push_back(0);                  // name
  b.push_back(0);                  // draw flags
  b.insert(b.end(), 8, 0);         // part values
  b.insert(b.end(), {0, 0, 0, 0});  // three material UIDs, the variation's
  PutVarUInt(b, 0);                // variations
  PutVarUInt(b, 3);
  Put(b, uint32_t(0));
  b.insert(b.end(), 4, 0);  // four empty counts
  PutVarUInt(b, 1);
  Put(b, int32_t(0));
  Put(b, int32_t(0));
  return b;
}

// The smallest mesh body: version 0 without parts.
Bytes SmallestMesh() {
  Bytes b;
  PutVarUInt(b, 0);
  b.push_back(0);
  Put(b, uint32_t(0));
  b.insert(b.end(), 24, 0);
  return b;
}

Bytes Repeated(const Bytes& one, int n) {
  Bytes out;
  for (int i = 0; i < n; i++) out.insert(out.end(), one.begin(), one.end());
  return out;
}

bool LoadMesh(const Bytes& b, Mesh& m) {
  File f(b.data(), int(b.size()));
  return m.load(f, Str());
}

}  // namespace

TEST(MeshFileCounts, ACountAsLargeAsTheFileIsRefusedCheaply) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Bytes zeros(Claimed, 0);
  const Case cases[] = {
      {"MSHL claiming a part per byte", Level(Claimed, zeros)},
      {"MSHG claiming a mesh per byte", Group(Claimed, zeros)},
  };
  for (const Case& c : cases) {
    // In a fresh process (a death test's child), whose peak memory shows what the attempt cost.
    EXPECT_EXIT(
        {
          long before = PeakMiB();
          Mesh m;
          bool ok = LoadMesh(c.bytes, m);
          long grown = PeakMiB() - before;
          std::fprintf(stderr, "loaded %d, peak grew by %ld MiB\n", int(ok), grown);
          std::exit(!ok && grown < BoundMiB ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.what;
  }
}

TEST(MeshFileCounts, FilesOfTheSmallestBodiesStillLoad) {
  constexpr int N = 50;
  Mesh level;
  ASSERT_TRUE(LoadMesh(Level(N, Repeated(SmallestPart(), N)), level));
  EXPECT_EQ(level.parts.elms(), N);

  MeshGroup group;
  Bytes g = Group(N, Repeated(SmallestMesh(), N));
  File f(g.data(), int(g.size()));
  ASSERT_TRUE(group.load(f, Str()));
  EXPECT_EQ(group.meshes.elms(), N);

  // One part or mesh more than the bytes hold is refused.
  Mesh short_level;
  EXPECT_FALSE(LoadMesh(Level(N + 1, Repeated(SmallestPart(), N)), short_level));
  MeshGroup short_group;
  Bytes sg = Group(N + 1, Repeated(SmallestMesh(), N));
  File sf(sg.data(), int(sg.size()));
  EXPECT_FALSE(short_group.load(sf, Str()));
}
