// Vertex formats: mesh layouts from component and compression flags, the
// immediate vertex types, the cache, and the packed normal and tangent words.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/display_state.h"
#include "engine/render/vtx_format.h"

using namespace OV;

namespace {

// The tests build vertex formats from component flags or from a type number and compare stride and
// attributes with tables of location, format and offset. ExpectLayout does the comparison for mesh
// formats and for one immediate type, while the other types are checked for stride and for
// attributes that do not overlap. Further tests cover the global format cache and the pointer to
// the immediate format in the display state, both shared by the whole program. The last group
// encodes normals and tangents into signed bytes and decodes them again.
struct Attr {
  uint32_t location, format, offset;
};

void ExpectLayout(const VtxFormat& f, int stride, const std::vector<Attr>& attrs, const char* what) {
  ASSERT_TRUE(f.is()) << what;
  const MetalVertexLayout& l = *f.layout();
  EXPECT_EQ(l.stride, stride) << what;
  // The counts must match before the loop indexes the layout, so a mismatch ends the helper here.
  ASSERT_EQ(l.attributes.elms(), int(attrs.size())) << what;
  for (size_t i = 0; i < attrs.size(); i++) {
    EXPECT_EQ(l.attributes[int(i)].location, attrs[i].location) << what << " #" << i;
    EXPECT_EQ(l.attributes[int(i)].binding, 0u) << what << " #" << i;
    EXPECT_EQ(l.attributes[int(i)].format, attrs[i].format) << what << " #" << i;
    EXPECT_EQ(l.attributes[int(i)].offset, attrs[i].offset) << what << " #" << i;
  }
}

TEST(VtxFormat, MeshLayouts) {
  // Tangent and binormal take 12 bytes each but share the attribute at location 3, so the binormal
  // alone has a stride of 12 and no attribute. Packed, the pair is one 4-byte word, present even
  // for the binormal alone. If both compression bits for positions or texture coordinates are set,
  // the formats are those of the compressed row: 8 + 8 + 4 = 20 bytes.
  struct Case {
    const char* what;
    uint64_t components;
    uint8_t compress;
    int stride;
    std::vector<Attr> attrs;
  } cases[] = {
      {"pos nrm tex0", VTX_POS | VTX_NRM | VTX_TEX0, 0, 32, {{0, 106, 0}, {2, 106, 12}, {4, 103, 24}}},
      {"compressed", VTX_POS | VTX_NRM | VTX_TEX0, 0x1 | 0x2 | 0x8, 16, {{0, 97, 0}, {2, 38, 8}, {4, 83, 12}}},
      {"tangent frame", VTX_TAN | VTX_BIN, 0, 24, {{3, 106, 0}}},
      {"packed tangent frame", VTX_TAN | VTX_BIN, 0x4, 4, {{3, 38, 0}}},
      {"packed binormal alone", VTX_BIN, 0x4, 4, {{3, 38, 0}}},
      {"binormal alone", VTX_BIN, 0, 12, {}},
      {"half floats win", VTX_POS | VTX_HLP | VTX_TEX1, 0x21 | 0x18, 20, {{0, 97, 0}, {1, 97, 8}, {5, 83, 16}}},
      {"16-bit forms", VTX_POS | VTX_TEX0 | VTX_TEX3, 0x20 | 0x10, 16, {{0, 92, 0}, {4, 77, 8}, {7, 77, 12}}},
      {"every component in order", 0x3FFF, 0, 112,
       {{0, 106, 0}, {2, 106, 12}, {3, 106, 24}, {1, 106, 48}, {4, 103, 60}, {5, 103, 68}, {6, 103, 76},
        {7, 103, 84}, {9, 41, 92}, {10, 37, 96}, {8, 100, 100}, {11, 37, 104}, {12, 37, 108}}},
      {"unknown bits add nothing", 0x4000 | 0x8000 | (uint64_t(1) << 40), 0, 0, {}},
  };
  for (const Case& c : cases) {
    VtxFormat f;
    f.create(c.components, c.compress);
    ExpectLayout(f, c.stride, c.attrs, c.what);
    EXPECT_EQ(f.layout()->instanced, 0) << c.what;
    // VtxSize must agree with the layout's stride, or buffers sized by the one would be read
    // wrongly through the other.
    EXPECT_EQ(VtxSize(c.components, c.compress), c.stride) << c.what;
  }
}

TEST(VtxFormat, ImmediateTypes) {
  // Types count from 1, so type t has its stride at index t - 1.
  const int strides[VtxTypes] = {8, 12, 16, 20, 24, 20, 20, 24, 12, 16, 20, 24, 32, 32, 36, 44, 48, 24, 36, 52, 104};
  for (int type = 1; type <= VtxTypes; type++) {
    VtxFormat f;
    ASSERT_TRUE(f.createType(type));
    EXPECT_EQ(f.layout()->stride, strides[type - 1]) << type;
    EXPECT_EQ(f.layout()->instanced, type == 14 ? 1 : 0) << type;
    // Attributes lie inside the vertex and do not overlap.
    const MetalVertexLayout& l = *f.layout();
    uint32_t end = 0;
    for (const MetalVertexAttribute& a : l.attributes) {
      EXPECT_GE(a.offset, end) << type;
      // A format not named here counts as 16 bytes, so a type using another size needs its own
      // branch. For type 4 the sum is 8 + 8 + 4 = 20.
      uint32_t bytes = a.format == VF_R32_SFLOAT || a.format == VF_R8G8B8A8_UNORM || a.format == VF_R8G8B8A8_UINT ? 4
                       : a.format == VF_R32G32_SFLOAT || a.format == VF_R16G16B16A16_SFLOAT                    ? 8
                       : a.format == VF_R32G32B32_SFLOAT                                                         ? 12
                                                                                                                 : 16;
      end = a.offset + bytes;
    }
    EXPECT_EQ(end, uint32_t(l.stride)) << type << ": the attributes fill the vertex";
  }
  VtxFormat t4, t21;
  t4.createType(4);
  ExpectLayout(t4, 20, {{0, 103, 0}, {4, 103, 8}, {12, 37, 16}}, "type 4");
  t21.createType(21);
  EXPECT_EQ(t21.layout()->attributes[10].location, 9u);
  EXPECT_EQ(t21.layout()->attributes[10].format, 41u);
  VtxFormat none;
  EXPECT_FALSE(none.createType(0));
  EXPECT_FALSE(none.createType(22));
  EXPECT_FALSE(none.is());
}

TEST(VtxFormat, CacheBuildsOnceAndEmpties) {
  // The cache is global, so it is emptied first; otherwise formats left by other tests would upset
  // the count of 2.
  VtxFormatCacheDel();
  VtxFormat* a = GetVtxFormat({VTX_POS | VTX_NRM, 0});
  VtxFormat* b = GetVtxFormat({VTX_POS | VTX_NRM, 0x2});
  EXPECT_NE(a, b);
  EXPECT_EQ(GetVtxFormat({VTX_POS | VTX_NRM, 0}), a);
  EXPECT_EQ(a->layout()->stride, 24);
  EXPECT_EQ(b->layout()->stride, 16);
  EXPECT_EQ(VtxFormatCacheElms(), 2);
  EXPECT_LT(Compare(VtxFormatKey{1, 9}, VtxFormatKey{2, 0}), 0) << "components first";
  EXPECT_LT(Compare(VtxFormatKey{uint64_t(1) << 63, 0}, VtxFormatKey{uint64_t(1) << 63, 1}), 0);
  // Read as a signed number, 2^63 would be negative and sort before 1.
  EXPECT_GT(Compare(VtxFormatKey{uint64_t(1) << 63, 0}, VtxFormatKey{1, 0}), 0) << "unsigned order";
  VtxFormatCacheDel();
  EXPECT_EQ(VtxFormatCacheElms(), 0);
}

TEST(VtxFormat, DeletingThePendingImmediateFormatUnhooksIt) {
  VtxFormat f, other;
  f.createType(2);
  other.createType(3);
  // The state holds a bare pointer to the layout. Deleting the format must clear it, or it would
  // point to freed memory, but deleting another format must leave it alone.
  DisplayStateContexts[0].immediateFormat = f.layout();
  other.del();
  EXPECT_EQ(DisplayStateContexts[0].immediateFormat, f.layout());
  f.del();
  EXPECT_EQ(DisplayStateContexts[0].immediateFormat, nullptr);
  EXPECT_FALSE(f.is());
  f.del();  // an empty handle is left alone
}

// --- Packed components ---

TEST(PackedVertex, NormalWords) {
  // Components are limited to -1..1 and scaled by 127, so -1 gives -127 and not -128. 0.5 * 127 =
  // 63.5 becomes 64, 0.25 * 127 = 31.75 becomes 32, and -3 gives -127.
  struct Case {
    Vec n;
    int8_t x, y, z;
  } cases[] = {
      {{0, 0, 0}, 0, 0, 0},         {{1, 0, 0}, 127, 0, 0},      {{-1, 0, 0}, -127, 0, 0},
      {{0, 1, 0}, 0, 127, 0},       {{0, -1, 0}, 0, -127, 0},    {{0, 0, 1}, 0, 0, 127},
      {{0, 0, -1}, 0, 0, -127},     {{1, 0, -1}, 127, 0, -127},  {{0.5f, -0.5f, 0}, 64, -64, 0},  // halves away from zero
      {{2, -3, 0.25f}, 127, -127, 32},
  };
  for (const Case& c : cases) {
    VecSB4 p = EncodeNrmSB(c.n);
    EXPECT_EQ(p.x, c.x) << c.n.x;
    EXPECT_EQ(p.y, c.y) << c.n.y;
    EXPECT_EQ(p.z, c.z) << c.n.z;
    EXPECT_EQ(p.w, 0);
  }
  // Encoded (1, 0, -1) is bytes 127, 0, 129.
  VecSB4 p = EncodeNrmSB(Vec(1, 0, -1));
  EXPECT_EQ(uint8_t(p.z), 129);
  // Encoding yields no -128 here, but decoding still has to turn it into exactly -1.
  Vec d = DecodeNrmSB(VecSB4{-128, 0, 0, 0});
  EXPECT_EQ(d.x, -1.0f);
  EXPECT_EQ(d.y, 0.0f);
  Vec e = DecodeNrmSB(VecSB4{127, 127, 0, 0});
  EXPECT_NEAR(e.x, 0.70710677f, 1e-6f) << "normalised";
  // A zero vector has no length to divide by, so it must come back as zero and not as NaN.
  Vec zero = DecodeNrmSB(VecSB4{0, 0, 0, 0});
  EXPECT_EQ(zero.x, 0.0f);
}

TEST(PackedVertex, TangentFrames) {
  const Vec n(0, 0, 1), t(1, 0, 0);
  const Vec b = Cross(n, t);  // (0, 1, 0): normal x tangent
  // The w byte holds the binormal's side: 127 if it points along normal x tangent, and -128, or
  // 0x80, if it points the other way.
  VecSB4 right = EncodeTanSB(&t, &b, &n);
  EXPECT_EQ(right.x, 127);
  EXPECT_EQ(right.w, 127) << "binormal = normal x tangent round-trips positive";
  Vec nb = -b;
  VecSB4 left = EncodeTanSB(&t, &nb, &n);
  EXPECT_EQ(uint8_t(left.w), 0x80);
  EXPECT_EQ(EncodeTanSB(&t, nullptr, nullptr).w, 127);
  VecSB4 from_frame = EncodeTanSB(nullptr, &b, &n);  // tangent = binormal x normal
  EXPECT_EQ(from_frame.x, 127);
  // A binormal alone does not determine a tangent, so all four bytes are zero; the OR below is 0
  // only then.
  VecSB4 nothing = EncodeTanSB(nullptr, &b, nullptr);
  EXPECT_EQ(nothing.x | nothing.y | nothing.z | nothing.w, 0);

  Vec dt, db;
  DecodeTanSB(right, &dt, &db, &n);
  EXPECT_EQ(dt.x, 1.0f);
  EXPECT_EQ(db.y, 1.0f);
  DecodeTanSB(left, nullptr, &db, &n);
  EXPECT_EQ(db.y, -1.0f);
  // The tangent in dt is still the one decoded from this same word above, as the call in between
  // passed null for it.
  DecodeTanSB(right, nullptr, &db, nullptr);
  EXPECT_NEAR(Dot(db, dt), 0, 1e-6f) << "without a normal: some unit vector perpendicular to the tangent";
  EXPECT_NEAR(db.length(), 1, 1e-6f);
}

}  // namespace
