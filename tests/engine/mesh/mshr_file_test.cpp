// The "MSHR" body: version 13 written and read back byte for byte, every older
// version read and converted (fixtures from the byte builder), and bad input
// refused before anything is allocated for it, leaving the object empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_render.h"
#include "tests/engine/mesh/mesh_fixture.h"
#include "tests/support/mshr_builder.h"

using namespace OV;
using mshr::Bytes;

namespace {

Bytes Saved(MeshRender& r, bool magic = false) {
  File f;
  f.openWriteMemBlocks(4096);
  EXPECT_TRUE(magic ? r.save(f) : r.saveData(f));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool Load(MeshRender& r, const Bytes& b, int64_t* end = nullptr, bool magic = false) {
  File f(b.data(), int(b.size()));
  bool ok = magic ? r.load(f) : r.loadData(f);
  if (end) *end = f.pos();
  return ok;
}

// The first offset where two byte strings differ (their common length when one is a prefix).
size_t FirstDiff(const Bytes& a, const Bytes& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

bool Empty(const MeshRender& r) {
  return !r.vb.hasMemory() && !r.ib.hasMemory() && !r.vb.vtxNum && !r.ib.indNum && !r.compress && !r.tris &&
         !r.flags && !r.meshlets.elms() && !r.meshletVertexes.elms() && !r.quantVertexes.elms() && !r.format;
}

std::vector<uint8_t> MshrVertexBytes(MeshRender& r) {
  std::vector<uint8_t> out(size_t(r.vb.bytes()));
  const void* p = r.vb.lockInPlace();
  if (p) std::memcpy(out.data(), p, out.size()), r.vb.unlock();
  return out;
}

mshr::Body FullV13() {
  mshr::Body s = mshr::Fixture().body(13, 0, false);
  s.compress = 0;
  s.payload.meshlets = 2;
  s.payload.vertexes = {0, 1, 2, 3};
  s.payload.triangles = {0, 1, 2, 0, 2, 3};
  s.payload.palette = {1, 2};
  s.payload.groups = 1;
  s.payload.groupMeshlets = {0, 1};
  s.payload.quant = {1, 2, 3, 4, 5, 6, 7, 8};
  s.payload.skin = {9, 10};
  return s;
}

}  // namespace

TEST(Mshr, Version13RoundTripsByteForByte) {
  // The fixture's payload is read to its end and then rejected by the payload
  // checks (its records are arbitrary): the mesh stays, without it. Valid
  // payloads round-trip in the meshlet tests.
  const Bytes plain = mshr::Build(mshr::Fixture().body(13, 0, false));
  for (bool payload : {false, true}) {
    const Bytes body = payload ? mshr::Build(FullV13()) : plain;
    MeshRender r;
    int64_t end;
    ASSERT_TRUE(Load(r, body, &end)) << payload;
    EXPECT_EQ(end, int64_t(body.size()));
    EXPECT_EQ(r.flags, mshr::Fixture::Flags);
    EXPECT_EQ(r.tris, 2);
    EXPECT_EQ(r.meshlets.elms(), 0) << payload;
    EXPECT_EQ(r.quantStreamPos, 0);
    const Bytes saved = Saved(r);
    EXPECT_EQ(saved.size(), plain.size()) << payload;
    EXPECT_EQ(FirstDiff(saved, plain), plain.size()) << payload;
    EXPECT_EQ(FirstDiff(mshr::WithMagic(plain), Saved(r, true)), plain.size() + 4);
    MeshRender again;
    ASSERT_TRUE(Load(again, mshr::WithMagic(body), nullptr, true));
    EXPECT_EQ(FirstDiff(Saved(again), plain), plain.size());
  }
}

TEST(Mshr, VersionsElevenAndTwelveStopEarly) {
  for (uint32_t version : {11u, 12u}) {
    mshr::Body s = FullV13();
    s.version = version;
    const Bytes body = mshr::Build(s);
    MeshRender r;
    int64_t end;
    ASSERT_TRUE(Load(r, body, &end)) << version;
    EXPECT_EQ(end, int64_t(body.size())) << "read to the end of the shorter payload";
    EXPECT_EQ(r.tris, 2);
    EXPECT_EQ(r.meshlets.elms(), 0) << "the arbitrary records are rejected";
  }
}

TEST(Mshr, NoMeshletsEndsAfterTheNineBytes) {
  Bytes body = mshr::Build(mshr::Fixture().body(13, 0, false));
  body.push_back(0xEE);  // whatever follows is not read
  MeshRender r;
  int64_t end;
  ASSERT_TRUE(Load(r, body, &end));
  EXPECT_EQ(end, int64_t(body.size()) - 1);
}

TEST(Mshr, EmptyBuffersLoadAsEmpty) {
  mshr::Body s;
  const Bytes body = mshr::Build(s);
  MeshRender r;
  EXPECT_TRUE(Load(r, body));
  EXPECT_TRUE(Empty(r));
}

TEST(Mshr, RefusedBodiesLeaveTheObjectEmpty) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    mshr::Body s = mshr::Fixture().body(13, 0, false);
    s.version = 14;
    cases.push_back({"version 14", mshr::Build(s)});
  }
  {
    mshr::Body s = mshr::Fixture().body(13, 0, false);
    s.vtxSize = 20;  // the layout's vertex is 24 bytes
    s.vertexes.resize(80);
    cases.push_back({"vertex size other than the layout's", mshr::Build(s)});
  }
  {
    Bytes b = mshr::Build(mshr::Fixture().body(13, 0, false));
    b.pop_back();                        // M = 0 ...
    mshr::PutVarUInt(b, 1u << 24 | 1);  // ... replaced by a count past 2^24
    b.insert(b.end(), 200, 0);
    cases.push_back({"M past its bytes", b});
  }
  {
    mshr::Body s = FullV13();
    Bytes b = mshr::Build(s);
    // The meshlet vertex count (after M, two bytes and 160 record bytes) claims 2^21 entries.
    size_t at = size_t(mshr::Build(mshr::Fixture().body(13, 0, false)).size()) + 2 + 160;
    b[at] = 0x80, b.insert(b.begin() + long(at) + 1, {0x80, 0x80, 0x01});
    cases.push_back({"array count past its bytes", b});
  }
  {
    mshr::Body s = mshr::Fixture().body(1);
    s.mapCountOverride = 8012998;  // fits the count rule, not the bytes
    s.maps.resize(1);
    cases.push_back({"version 1 bone maps past the bytes", mshr::Build(s)});
  }
  {
    mshr::Body s = mshr::Fixture().body(0);
    Bytes b = mshr::Build(s);
    b[1 + 1 + 4 + 4 + 1 + 4] = 8;  // bytes per triangle: neither 6 nor 12
    cases.push_back({"version 0 triangle size", b});
  }
  {
    mshr::Body s = mshr::Fixture().body(2);
    s.mapCountOverride = 1000;
    cases.push_back({"version 2 bone maps past the bytes", mshr::Build(s)});
  }
  for (const Case& c : cases) {
    MeshRender r;
    MeshBase m(3, 0, 1, 0, 0);  // a loaded object first, so emptying shows
    m.triInd[0].set(0, 1, 2);
    for (int i = 0; i < 3; i++) m.vtxPos[i].zero();
    ASSERT_TRUE(r.create(m));
    r.meshlets.setNum(1);
    EXPECT_FALSE(Load(r, c.bytes)) << c.what;
    EXPECT_TRUE(Empty(r)) << c.what;
  }
}

// A vertex layout without a position is refused in every version, before any
// vertex is read or converted: a 0-byte vertex would otherwise let a few bytes
// claim 2^31 vertexes.
TEST(Mshr, LayoutsWithoutAPositionAreRefused) {
  for (uint32_t v = 0; v <= MeshRender::Version; v++) {
    struct Case {
      const char* what;
      uint64_t flags;
      int32_t size, count;
    };
    const Case cases[] = {
        {"no components, 2^31 - 1 vertexes of 0 bytes", 0, 0, INT32_MAX},
        {"colour only", 0x200, 4, 4},
    };
    for (const Case& c : cases) {
      mshr::Body s = mshr::Fixture().body(v);
      s.flags = c.flags;
      s.vtxSize = c.size;
      s.vtxNum = c.count;
      s.vertexes.assign(size_t(c.size) * size_t(c.size ? c.count : 0), 0);
      MeshRender r;
      EXPECT_FALSE(Load(r, mshr::Build(s))) << "version " << v << ": " << c.what;
      EXPECT_TRUE(Empty(r)) << "version " << v << ": " << c.what;
    }
  }
  // The reported file: version 0 with the magic, 33 bytes.
  const Bytes reported = {'M', 'S', 'H', 'R', 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00};
  MeshRender r;
  EXPECT_FALSE(Load(r, reported, nullptr, true));
  EXPECT_TRUE(Empty(r));
}

TEST(Mshr, EveryTruncationFailsCleanly) {
  std::vector<Bytes> bodies = {mshr::Build(FullV13())};
  for (uint32_t v : {0u, 1u, 2u, 4u, 7u, 9u, 10u, 12u}) {
    mshr::Body s = v == 12 ? FullV13() : mshr::Fixture().body(v);
    s.version = v;
    if (v == 1 || v == 2) s.maps.resize(1, mshr::BoneMap{{}, 4});
    if (v >= 9 && v <= 10) s.oldMeshlets = 2;
    bodies.push_back(mshr::Build(s));
  }
  for (const Bytes& body : bodies) {
    {
      MeshRender whole;
      ASSERT_TRUE(Load(whole, body)) << "version " << int(body[0]);
    }
    for (size_t n = 0; n < body.size(); n++) {
      Bytes cut(body.begin(), body.begin() + long(n));
      MeshRender r;
      bool ok = Load(r, cut);
      // Only a cut right after the buffers of a body without faces could read whole; none of these is one.
      EXPECT_FALSE(ok) << "version " << int(body[0]) << " cut at " << n;
      EXPECT_TRUE(Empty(r)) << "version " << int(body[0]) << " cut at " << n;
    }
  }
}

// Old versions: what each stores is converted to the current vertex data.
TEST(Mshr, OldVersionsConvert) {
  struct Case {
    uint32_t version;
    uint8_t packed, is_signed;
    bool colour_swap, weights, remap;
  } cases[] = {
      {2, 0, 0, true, true, true},   {3, 0, 0, true, true, true},  {3, 0, 1, true, true, false},
      {4, 4, 0, false, true, true},  {4, 0, 0, false, true, false}, {5, 4, 0, false, false, true},
      {6, 0, 0, false, false, false}, {7, 0, 0, false, false, false}, {8, 0, 0, false, false, false},
      {9, 0, 0, false, false, false}, {10, 0, 0, false, false, false},
  };
  mshr::BoneMap map{};
  for (int i = 0; i < 256; i++) map.table[i] = uint8_t(i + 100);
  map.vertexes = 2;  // the first two vertexes only
  for (const Case& c : cases) {
    const bool float_weights = c.weights;
    mshr::Body s = mshr::Fixture().body(c.version, 0.25f, float_weights);
    s.packed = c.packed;
    s.is_signed = c.is_signed;
    s.maps = {map};
    s.oldMeshlets = 3;
    MeshRender r;
    int64_t end;
    const Bytes body = mshr::Build(s);
    ASSERT_TRUE(Load(r, body, &end)) << c.version;
    EXPECT_EQ(end, int64_t(body.size())) << c.version;
    EXPECT_EQ(r.flags, mshr::Fixture::Flags);
    EXPECT_EQ(r.compress, 0);
    std::vector<uint8_t> v = MshrVertexBytes(r);
    ASSERT_EQ(v.size(), 4u * 24);
    const uint8_t* vtx1 = v.data() + 24;
    const uint8_t* vtx3 = v.data() + 72;
    EXPECT_EQ(vtx1[20], c.colour_swap ? 30 : 10) << c.version;
    EXPECT_EQ(vtx1[22], c.colour_swap ? 10 : 30) << c.version;
    // Weight 0.25 -> trunc(0.25 * 255 + 0.5) = 64, and 255 - 64.
    const Bytes weights = c.weights ? Bytes{64, 191, 0, 0} : Bytes{200, 55, 0, 0};
    EXPECT_EQ(Bytes(vtx1 + 16, vtx1 + 20), weights) << c.version;
    EXPECT_EQ(vtx1[12], c.remap ? 101 : 1) << c.version;
    EXPECT_EQ(vtx3[12], 3) << "past the map's run";
    MeshRender copy;
    ASSERT_TRUE(copy.create(r));
    EXPECT_EQ(Saved(copy)[0], 13) << "written as the current version";
  }
}

TEST(Mshr, PackedNormalsAreUnbiased) {
  // Position and a packed normal whose bytes carry the old +128 bias.
  mshr::Body s;
  s.version = 2;
  s.flags = MESH_VTX_POSITION | MESH_VTX_NORMAL;
  s.packed = 1;
  s.vtxSize = 12 + 4;
  s.vtxNum = 1;
  s.vertexes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 128, 255, 128};
  s.indexes = {0, 0, 0};
  MeshRender r;
  ASSERT_TRUE(Load(r, mshr::Build(s)));
  EXPECT_EQ(r.compress, MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT);
  std::vector<uint8_t> v = MshrVertexBytes(r);
  EXPECT_EQ(Bytes(v.begin() + 12, v.end()), (Bytes{0, 0, 127, 0}));
}

TEST(Mshr, BoneMapsLongerThanTheVertexesStopAtTheLast) {
  for (uint32_t version : {1u, 2u}) {
    mshr::Body s = mshr::Fixture().body(version);
    mshr::BoneMap a{}, b{};
    for (int i = 0; i < 256; i++) a.table[i] = uint8_t(i + 10), b.table[i] = uint8_t(i + 20);
    a.vertexes = 3;
    b.vertexes = 1000;  // counts past the vertex buffer
    s.maps = {a, b};
    MeshRender r;
    ASSERT_TRUE(Load(r, mshr::Build(s))) << version;
    MeshBase back;
    back.createFromRender(r);
    ASSERT_EQ(back.vtxs, 4);
    EXPECT_EQ(back.vtxBones[2].x, 12) << version;
    EXPECT_EQ(back.vtxBones[3].x, 23) << version;
    EXPECT_EQ(back.vtxBones[3].y, 24) << version;
  }
}

TEST(Mshr, VersionsZeroAndOneAreRecreatedPacked) {
  for (uint32_t version : {0u, 1u}) {
    mshr::Body s = mshr::Fixture().body(version);
    MeshRender r;
    ASSERT_TRUE(Load(r, mshr::Build(s))) << version;
    EXPECT_EQ(r.compress, MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT);
    EXPECT_EQ(r.tris, 2);
    MeshBase back;
    back.createFromRender(r);
    ASSERT_EQ(back.vtxs, 4);
    EXPECT_EQ(back.vtxPos[2], Vec(1, 1, 0));
    EXPECT_EQ(back.vtxColor[0].r, 30) << "red and blue swapped";
    EXPECT_EQ(back.vtxWeights[0].x, 64);
  }
  // Counts below 1 with neither negative: an empty mesh; a negative count fails.
  for (auto [v, t, ok] : {std::tuple{0, 5, true}, std::tuple{3, 0, true}, std::tuple{-1, 0, false}}) {
    Bytes b = {1};
    mshr::Put(b, int32_t(v));
    mshr::Put(b, int32_t(t));
    MeshRender r;
    EXPECT_EQ(Load(r, b), ok) << v << " " << t;
    EXPECT_TRUE(Empty(r));
  }
}

TEST(Mshr, WrongMagicFails) {
  Bytes b = mshr::WithMagic(mshr::Build(mshr::Fixture().body(13, 0, false)));
  b[3] = 'B';
  MeshRender r;
  EXPECT_FALSE(Load(r, b, nullptr, true));
  EXPECT_TRUE(Empty(r));
}
