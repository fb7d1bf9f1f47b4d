// Heightmap: resolutions, bounds of reads and writes, the clamped bilinear
// height, material slots and weights, and grids restored with images that do
// not agree with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/mesh/mesh.h"
#include "engine/world/heightmap.h"
#include "tests/engine/world/terrain_fixture.h"

namespace {

using namespace OV;
using terrain::Materials;

TEST(HeightmapAllocate, RequestedResolutionsMapToTheNearestPowerOfTwoPlusOne) {
  struct Case {
    int requested, res;
  };
  // The request goes to the nearest power of two, halfway cases upwards, and then gains 1: 11 is
  // nearer to 8 and gives 9, while 12 lies midway between 8 and 16 and gives 17. Results stay
  // within 3 to 129, and zero or less empties the map.
  const Case cases[] = {{1, 3},   {2, 3},   {3, 5},   {5, 5},   {6, 9},   {11, 9},   {12, 17},  {23, 17},
                        {24, 33}, {47, 33}, {48, 65}, {95, 65}, {96, 129}, {129, 129}, {1000, 129}, {0, 0},
                        {-7, 0}};
  for (const Case& c : cases) {
    Heightmap hm;
    hm.allocate(c.requested);
    EXPECT_EQ(hm.res(), c.res) << c.requested;
    EXPECT_EQ(hm.cells, c.res * c.res) << c.requested;
    EXPECT_EQ(hm.weights.w(), c.res) << c.requested;
    if (!c.res) {
      EXPECT_FALSE(hm.heights.is());
      EXPECT_FALSE(hm.weights.is());
      EXPECT_EQ(hm.indexes, nullptr);
      // An empty map has no image formats to check.
      continue;
    }
    EXPECT_EQ(hm.heights.type, IMAGE_F32);
    EXPECT_EQ(hm.weights.type, IMAGE_R8G8B8A8);
    EXPECT_TRUE(hm.heights.soft() && hm.weights.soft());
  }
}

TEST(HeightmapAllocate, SameVertexCountKeepsTheIndexBufferAndEmptyingFreesIt) {
  Heightmap hm;
  hm.allocate(17);
  const uint8_t* first = hm.indexes;
  // 20 rounds to 16, so the vertex count stays at 17 * 17 and the same buffer must come back.
  hm.allocate(20);  // also 17
  EXPECT_EQ(hm.indexes, first);
  hm.allocate(0);
  EXPECT_EQ(hm.indexes, nullptr);
  EXPECT_EQ(hm.cells, 0);
  EXPECT_FALSE(hm.is());
}

TEST(HeightmapHeights, OutsideReadsZeroAndWritesNothing) {
  Heightmap hm;
  hm.create(5, MaterialPtr());
  // Values start at 1, so a read that wrongly lands inside the grid cannot pass for the 0 expected
  // outside.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) hm.setHeight(x, y, float(1 + x + 5 * y));
  // The extreme integers catch bounds checks that add or multiply before they compare. The lowest
  // one is written as a difference because 2147483648 does not fit an int literal.
  const int outside[][2] = {{-1, 0}, {0, -1}, {5, 0}, {0, 5}, {-2147483647 - 1, 2}, {2147483647, 2}};
  for (const auto& p : outside) {
    EXPECT_EQ(hm.height(p[0], p[1]), 0) << p[0] << "," << p[1];
    hm.setHeight(p[0], p[1], 99);
  }
  // Looks for a 99 that landed in the wrong vertex.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(hm.height(x, y), float(1 + x + 5 * y));
}

TEST(HeightmapHeights, LinearHeightClampsToTheEdges) {
  Heightmap hm;
  EXPECT_EQ(hm.heightLinear(1, 1), 0);  // empty
  hm.create(5, MaterialPtr());
  // A plane, which bilinear blending reproduces inside the grid: (3.5, 3.5) gives 3.5 + 35 = 38.5.
  // Past the far corner the clamped position (4, 4) gives 44.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) hm.setHeight(x, y, float(x) + 10 * float(y));
  struct Case {
    float x, y, expected;
  };
  const Case cases[] = {
      {4.5f, 0, 4},        // both columns clamp to the last one
      {-0.5f, 0, 0},       // x0 = -1 becomes 0
      {-5, 2, 20},         // below -1: both 0
      {1.25f, 0, 1.25f},   // plain blend along x
      {2, 1.5f, 17},       // along y
      {3.5f, 3.5f, 38.5f}, // both
      {100, 100, 44},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(hm.heightLinear(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(Materials, CreateGivesEveryVertexTheBaseMaterialInSlotZero) {
  for (int with_material = 0; with_material < 2; with_material++) {
    Heightmap hm;
    hm.create(9, with_material ? material(1) : MaterialPtr());
    // A step of 7 over rows of 9 visits each row and each column with only 12 samples.
    for (int v = 0; v < 81; v += 7) {
      uint8_t idx[5];
      float w[5];
      ASSERT_TRUE(hm.getMaterial(v % 9, v / 9, idx, w));
      // Index 0 means no material, so the first real one gets 1.
      EXPECT_EQ(idx[0], with_material ? 1 : 0);
      for (int k = 1; k < 5; k++) EXPECT_EQ(idx[k], 0);
      const float expected[5] = {1, 0, 0, 0, 0};
      for (int k = 0; k < 5; k++) EXPECT_EQ(w[k], expected[k]) << k;
      EXPECT_EQ(hm.height(v % 9, v / 9), 0);
    }
  }
}

TEST_F(Materials, SetMaterialConvertsTheWeightsAndNormalises) {
  Heightmap hm;
  hm.create(5, material(1));
  const MaterialPtr none;
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in[5];
    float out[5];
  };
  // Weights are divided by their sum: {1, 1, 1, 1, 4} adds up to 8 and gives eighths. In the NaN
  // case the bad value counts as 0, so the sum is 4 and the other two become 0.75 and 0.25.
  const Case cases[] = {
      {{2, 1, 1, 0, 0}, {0.5f, 0.25f, 0.25f, 0, 0}},
      {{1, 1, 1, 1, 4}, {0.125f, 0.125f, 0.125f, 0.125f, 0.5f}},
      {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},      // slot 0 takes everything
      {{nan, 3, 0, 0, 1}, {0, 0.75f, 0, 0, 0.25f}},
      {{inf, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},    // not finite: none, so the sum is 0
  };
  // The case number is also the x of the vertex written, so the five cases fill row 1 of the grid
  // without overlapping.
  for (int i = 0; i < int(std::size(cases)); i++) {
    hm.setMaterial(i, 1, material(2), material(3), none, material(1), material(4), cases[i].in);
    // The first write alone must change the byte weights to floats.
    if (!i) {
      EXPECT_EQ(hm.weights.type, IMAGE_F32_4);
    }
    uint8_t idx[5];
    float w[5];
    ASSERT_TRUE(hm.getMaterial(i, 1, idx, w));
    // material(1) took index 1 in create(), the others follow in the order they are first passed,
    // and the null one is 0. Later calls must find the same indexes again.
    const uint8_t expected_idx[5] = {2, 3, 0, 1, 4};
    for (int k = 0; k < 5; k++) {
      EXPECT_EQ(idx[k], expected_idx[k]) << i << " slot " << k;
      EXPECT_NEAR(w[k], cases[i].out[k], 1e-6f) << i << " slot " << k;
    }
  }
  // A vertex never written keeps its value through the conversion.
  uint8_t idx[5];
  float w[5];
  ASSERT_TRUE(hm.getMaterial(4, 4, idx, w));
  EXPECT_EQ(idx[0], 1);
  const float untouched[5] = {1, 0, 0, 0, 0};
  for (int k = 0; k < 5; k++) EXPECT_EQ(w[k], untouched[k]) << k;
  // Outside: ignored, and reads zeros with false.
  const float some[5] = {1, 0, 0, 0, 0};
  hm.setMaterial(-1, 0, material(2), none, none, none, none, some);
  // x = 5 is one past the last column. The outputs must be cleared here, as they still hold the
  // values of the read above.
  EXPECT_FALSE(hm.getMaterial(5, 0, idx, w));
  for (int k = 0; k < 5; k++) EXPECT_TRUE(idx[k] == 0 && w[k] == 0);
}

TEST_F(Materials, ByteWeightsReadWithTheFifthSlotAsTheRest) {
  Heightmap hm;
  hm.create(3, material(1));
  uint8_t* px = hm.weights.mipData(0) + hm.weights.softPitch(0);  // vertex (0, 1)
  // The fifth weight is what the four bytes leave of 255: 51 + 102 leaves 102, while 200 + 100 is
  // already 300 and leaves 0.
  const uint8_t bytes[][4] = {{51, 102, 0, 0}, {200, 100, 0, 0}};
  const float fifth[] = {102 / 255.0f, 0};  // never below zero
  for (int i = 0; i < 2; i++) {
    std::memcpy(px, bytes[i], 4);
    uint8_t idx[5];
    float w[5];
    ASSERT_TRUE(hm.getMaterial(0, 1, idx, w));
    EXPECT_FLOAT_EQ(w[0], bytes[i][0] / 255.0f);
    EXPECT_FLOAT_EQ(w[1], bytes[i][1] / 255.0f);
    EXPECT_FLOAT_EQ(w[4], fifth[i]);
  }
}

TEST_F(Materials, RestoredImagesThatDoNotAgreeAreNeverReadOutsideAndAreRefusedByTheBuild) {
  // As an area file might restore them: weights smaller than the heights,
  // heights of another type, a size that is no resolution of ours.
  struct Case {
    const char* what;
    void (*spoil)(Heightmap&);
  };
  const Case cases[] = {
      {"small weights", [](Heightmap& hm) { hm.weights.createSoft(3, 3, 1, IMAGE_F32_4); }},
      {"half heights", [](Heightmap& hm) { hm.heights.createSoft(17, 17, 1, IMAGE_F16); }},
      {"odd size", [](Heightmap& hm) { hm.heights.createSoft(10, 10, 1, IMAGE_F32); }},
      {"few records", [](Heightmap& hm) { hm.cells = 10; }},
  };
  for (const Case& c : cases) {
    Heightmap hm;
    hm.create(17, material(1));
    // Only one thing is changed after a valid create(), so the refusal can be traced to that one
    // mismatch.
    c.spoil(hm);
    uint8_t idx[5];
    float w[5];
    // Visits -1, 5, 11 and 17 on each axis, which covers both sides of the grid and points beyond
    // the smaller images.
    for (int y = -1; y <= 17; y += 6)
      for (int x = -1; x <= 17; x += 6) hm.getMaterial(x, y, idx, w);  // no read outside (sanitizers)
    const float one[5] = {1, 0, 0, 0, 0};
    // The last vertex of the 17 grid lies outside the 3 x 3 and 10 x 10 images, so the write has
    // to check more than one size.
    hm.setMaterial(16, 16, material(2), MaterialPtr(), MaterialPtr(), MaterialPtr(), MaterialPtr(), one);
    Mesh mesh;
    mesh.create(1);
    EXPECT_FALSE(hm.buildMesh(mesh)) << c.what;
    // A refused build leaves an empty single level, not a partly built mesh.
    EXPECT_EQ(mesh.levels(), 1) << c.what;
    EXPECT_EQ(mesh.parts.elms(), 0) << c.what;
  }
}

}  // namespace
