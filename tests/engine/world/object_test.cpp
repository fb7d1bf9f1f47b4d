// Object definitions: defaults and inheritance, the aligned matrix, the
// current body byte for byte, older versions, parameters (UID lists with
// every byte value), and hostile nesting and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/file/file.h"
#include "engine/mesh/obj_type.h"
#include "engine/physics/phys_body.h"
#include "engine/world/object.h"
#include "tests/support/object_bytes.h"

namespace {

using namespace OV;
using object_bytes::Bytes;

// Gives the bare definition body, without the four header bytes a file on disk starts with.
Bytes Save(const Object& o) {
  File f;
  f.openWriteMemBlocks(256);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(o.save(f));
  return object_bytes::Take(f);
}

// Counterpart of Save: reads a body without the file header. The File reads from b's own memory,
// so b must stay alive during the call.
bool LoadBody(Object& o, const Bytes& b, const char16_t* path = nullptr) {
  File f(b.data(), int(b.size()));
  return o.loadData(f, path);
}

void ExpectDefaults(const Object& o) {
  EXPECT_FALSE(o.type.valid());
  EXPECT_EQ(o.mesh, nullptr);
  EXPECT_EQ(o.phys, nullptr);
  EXPECT_EQ(o.base, nullptr);
  EXPECT_EQ(o.mesh_variation, 0u);
  // 12 is 3 << 2, the y code that puts the lowest point of the box on the position (see
  // ObjectAlign).
  EXPECT_EQ(o.align, 12);
  EXPECT_EQ(o.placement, 1);
  EXPECT_EQ(o.aux, 0);
  EXPECT_FALSE(o.constant());
  EXPECT_EQ(o.params.elms() + o.sub_objs.elms(), 0);
}

std::string TempDir(const char* name) {
  // Goes through a POSIX shell; -p lets a directory left by an earlier run pass.
  std::string dir = testing::TempDir() + name + "/";
  EXPECT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  return dir;
}

void WriteFile(const std::string& path, const Bytes& b) {
  File f;
  // A failed assert leaves only this helper. The calling test goes on and fails later, where it
  // uses the file.
  ASSERT_TRUE(f.openWrite(Str(path.c_str())));
  ASSERT_TRUE(f.put(b.data(), int(b.size())));
}

void FillObjType() {
  const char* names[] = {"OBJ_BUILDING", "OBJ_CHR", "OBJ_DOOR", "OBJ_ITEM", "OBJ_LIGHT_POINT",
                         "OBJ_SPAWN_POINT", "OBJ_STATIC", "OBJ_TORCH", "OBJ_TREE"};
  EnumElm elms[9] = {};
  for (int i = 0; i < 9; i++) {
    // snprintf cuts the name to the fixed array and always ends it with a zero.
    std::snprintf(elms[i].name, sizeof(elms[i].name), "%s", names[i]);
    elms[i].id = UID(0x1000u + uint32_t(i), 7, 7, 7);
  }
  ObjType.create("ObjType", CMemPtr<EnumElm>(elms, 9));
}

// An unknown name gives the zero UID, the same value as an object without a type.
UID TypeId(const char* name) {
  int i = ObjType.find(Str(name).text());
  return i >= 0 ? ObjType[i].id : UID(0, 0, 0, 0);
}

// --- Defaults and inheritance ---
TEST(ObjectBase, NoBaseNoBitsGivesTheDefaults) {
  Object src;
  src.matrix = Matrix(Matrix3(Vec(2, 0, 0), Vec(0, 3, 0), Vec(0, 0, 0)), Vec(1, 2, 3));
  src.flags = OBJ_OVR_SCALE;  // saved as is, then dropped so the load normalises
  Bytes b = Save(src);
  // Byte 0 is the version and byte 1 the low half of the flags, so this clears OBJ_OVR_SCALE in
  // the saved bytes while the scaled matrix stays.
  b[1] = 0;
  Object o;
  ASSERT_TRUE(LoadBody(o, b));
  ExpectDefaults(o);
  // The z axis has length 0 and cannot be normalised, so the rotation as a whole is replaced, but
  // the position is kept.
  EXPECT_TRUE(Equal(o.matrix.x, Vec(1, 0, 0)) && Equal(o.matrix.y, Vec(0, 1, 0)) && Equal(o.matrix.z, Vec(0, 0, 1)))
      << "a zero axis makes the identity";
  EXPECT_TRUE(Equal(o.matrix.pos, Vec(1, 2, 3)));
}

TEST(ObjectBase, InheritsWhatItsBitsLeaveClear) {
  FillObjType();
  std::string dir = TempDir("object_base");
  Object base_src;
  base_src.matrix = Matrix(Matrix3(Vec(2, 0, 0), Vec(0, 3, 0), Vec(0, 0, 4)), VecZero);
  base_src.flags = OBJ_OVR_SCALE | OBJ_OVR_TYPE | OBJ_OVR_ALIGN | OBJ_OVR_PLACEMENT | OBJ_OVR_AUX | OBJ_OVR_CONST | OBJ_CONST;
  base_src.type = TypeId("OBJ_TREE");
  base_src.align = 0x15, base_src.placement = 2, base_src.aux = 9;
  // The cache reads whole files, so the header goes in front of the body that Save gives.
  Bytes file = {'O', 'B', 'J', 0};
  Bytes body = Save(base_src);
  file.insert(file.end(), body.begin(), body.end());
  WriteFile(dir + "tree.obj", file);
  Object* base = ObjectCache().get(Str((dir + "tree.obj").c_str()).text());
  ASSERT_NE(base, nullptr);
  // OBJ_OVR_SCALE is set in the base, so loading keeps its axis lengths of 2, 3 and 4.
  EXPECT_EQ(base->matrix.y.length(), 3);

  Object child;
  Matrix3 turned;
  turned.setRotate(Vec(0, 1, 0), 0.5f);
  child.matrix = Matrix(turned, Vec(5, 0, 0));
  // The child has no override bits, so updateBase() takes each property checked below from the
  // base, including the scale.
  child.setBase(base).updateBase();
  EXPECT_EQ(child.type, base->type);
  EXPECT_EQ(child.align, 0x15);
  EXPECT_EQ(child.placement, 2);
  EXPECT_EQ(child.aux, 9);
  EXPECT_TRUE(child.constant());
  EXPECT_NEAR(child.matrix.x.length(), 2, 1e-5f);
  EXPECT_NEAR(child.matrix.y.length(), 3, 1e-5f);
  EXPECT_NEAR(child.matrix.z.length(), 4, 1e-5f);
  // x has length 2 by now, so halving it gives a unit vector. A dot product of 1 with the original
  // axis means only the length has changed.
  EXPECT_NEAR(Dot(child.matrix.x / 2, turned.x), 1, 1e-5f) << "directions kept";

  Object own;
  // OBJ_OVR_CONST without OBJ_CONST is an explicit "not constant", which must win over the
  // constant base. Likewise the zeros below are chosen values, not missing ones.
  own.flags = OBJ_OVR_ALIGN | OBJ_OVR_PLACEMENT | OBJ_OVR_CONST | OBJ_OVR_SCALE;
  own.align = 0, own.placement = 0;
  own.setBase(base).updateBase();
  EXPECT_EQ(own.align, 0);
  EXPECT_EQ(own.placement, 0);
  EXPECT_FALSE(own.constant());
  EXPECT_EQ(own.matrix.x.length(), 1);
  // Both objects refer to the base, so they are emptied before the cache entry is released.
  own.del();
  child.del();
  ObjectCache().release(base);
}

// --- Aligned matrix ---
TEST(ObjectAlign, CodesMoveThePositionByTheBox) {
  std::string dir = TempDir("object_align");
  PhysBody body;
  body.parts.setNum(1);
  // The box runs from -1 to 3 along y, so its centre is at y = 1. Being off centre, it gives each
  // y code a different result.
  body.parts[0].create(Shape(Box(Vec(-1, -1, -2), Vec(1, 3, 2))));
  body.setBox();
  {
    // The inner scope ends the File before the cache opens the same path.
    File f;
    ASSERT_TRUE(f.openWrite(Str((dir + "box.phys").c_str())));
    ASSERT_TRUE(body.save(f));
  }
  PhysBody* phys = PhysBodyCache().get(Str((dir + "box.phys").c_str()).text());
  ASSERT_NE(phys, nullptr);
  // Each axis has two bits: x in bits 0-1, y in 2-3, z in 4-5. The chosen point is subtracted from
  // the position: y code 3 gives 7 - (-1) = 8 and code 1 gives 7 - 3 = 4. For x code 1 the highest
  // point is 1, so 3 - 1 = 2.
  struct Case {
    uint8_t align;
    Vec want;
  } cases[] = {
      {0, Vec(3, 7, 5)},
      {12, Vec(3, 8, 5)},               // y code 3: the lowest point (y - 1) lands on 7
      {4, Vec(3, 4, 5)},                // y code 1: the highest point (y + 3) lands on 7
      {8, Vec(3, 6, 5)},                // y code 2: the centre (y + 1) lands on 7
      {1 | (2 << 4), Vec(2, 7, 5)},     // x code 1, z code 2 (centred already)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.align));
    Object o;
    o.matrix = Matrix(Matrix3Identity, Vec(3, 7, 5));
    o.setPhys(phys);
    o.align = c.align;
    EXPECT_TRUE(Equal(o.matrixAligned().pos, c.want, 1e-5f));
  }
  // Without a body or mesh: a ball of radius 0.5 at the origin.
  Object bare;
  bare.matrix = Matrix(Matrix3Identity, Vec(0, 7, 0));
  // The default align of 12 puts the ball's lowest point, -0.5, on 7, so the position becomes 7.5.
  EXPECT_TRUE(Equal(bare.matrixAligned().pos, Vec(0, 7.5f, 0), 1e-5f));
  PhysBodyCache().release(phys);
}

TEST(ObjectMesh, VariationIndexWithoutAMesh) {
  Object o;
  // Variation id 0 is the default and has index 0 even without a mesh. Any other id has to be
  // found, and -1 reports that it was not.
  EXPECT_EQ(o.meshVariationIndex(), 0);
  o.mesh_variation = 77;
  EXPECT_EQ(o.meshVariationIndex(), -1);
}

// --- The current body ---
Object& Sample(Object& o) {
  // The type list has to exist before TypeId below, or the type would be the zero UID.
  FillObjType();
  o.flags = OBJ_OVR_SCALE | OBJ_OVR_TYPE | OBJ_OVR_MESH_VARIATION | OBJ_OVR_PLACEMENT | OBJ_OVR_AUX | OBJ_OVR_ALIGN |
            OBJ_OVR_CONST | OBJ_CONST;
  // A quarter turn about z with a scale of 2 on each axis, so both rotation and scale go through
  // the file.
  o.matrix = Matrix(Matrix3(Vec(0, 2, 0), Vec(-2, 0, 0), Vec(0, 0, 2)), Vec(1, -2, 3));
  o.type = TypeId("OBJ_DOOR");
  o.mesh_variation = 0xABCD, o.placement = 2, o.aux = 5, o.align = 0x2A;
  const int32_t i[4] = {-7, 0, 0, 0};
  const float v[4] = {1.5f, -2, 3, 4};
  const uint8_t kinds[] = {PARAM_BOOL, PARAM_INT, PARAM_FLT, PARAM_VEC2, PARAM_VEC, PARAM_VEC4, PARAM_COLOR, PARAM_ID};
  for (uint8_t k : kinds) {
    Param& p = o.params.New();
    p.type = k;
    p.name = Str("p") + int32_t(k);
    // Fills all 16 bytes whatever the kind uses. The pointer cast only gives both branches of the
    // conditional a common type.
    std::memcpy(p.value, k == PARAM_INT ? static_cast<const void*>(i) : v, 16);
  }
  Param& s = o.params.New();
  // Letters outside ASCII check that the text survives as Unicode.
  s.type = PARAM_STR, s.name = "text", s.text = u"héllo wörld";
  Param& ids = o.params.New();
  UID all[17];
  for (int n = 0; n < 16; n++)
    for (int b = 0; b < 16; b++) all[n].b[b] = uint8_t(n * 16 + b);  // every byte value
  // A zero UID is a valid list entry and must not shorten the list: 17 are expected back.
  all[16].zero();
  ids.name = "ids";
  ids.setIDs(all, 17);
  Object& sub = o.sub_objs.New();
  sub.flags = OBJ_OVR_ALIGN;
  sub.align = 3;
  // A third level of nesting, with a parameter that has only a name.
  sub.sub_objs.New().params.New().name = "deep";
  return o;
}

TEST(ObjectFile, CurrentBodyRoundTripsByteForByte) {
  Object src;
  const Bytes b = Save(Sample(src));
  Object back;
  ASSERT_TRUE(LoadBody(back, b));
  // Comparing the second save with the first covers every stored field, including those not
  // checked one by one below.
  EXPECT_EQ(Save(back), b);
  EXPECT_EQ(back.flags, src.flags);
  EXPECT_EQ(back.type, src.type);
  EXPECT_EQ(back.mesh_variation, 0xABCDu);
  ASSERT_EQ(back.sub_objs.elms(), 1);
  EXPECT_EQ(back.sub_objs[0].align, 3);
  EXPECT_EQ(back.sub_objs[0].placement, 1) << "inherited: the default";
  // Sample adds the id list last and the text just before it, so both are found from the end.
  const Param& ids = back.params[back.params.elms() - 1];
  ASSERT_EQ(ids.ids(), 17);
  for (int n = 0; n < 16; n++)
    for (int b2 = 0; b2 < 16; b2++) ASSERT_EQ(ids.id(n).b[b2], uint8_t(n * 16 + b2));
  EXPECT_FALSE(ids.id(16).valid());
  EXPECT_EQ(std::u16string(back.params[back.params.elms() - 2].text.text()), u"héllo wörld");
}

TEST(ObjectFile, BadInputFailsAndResets) {
  Object src;
  const Bytes good = Save(Sample(src));
  const Object ref;
  // Tries each length shorter than the full body, from 0 up. The object is filled by Sample first,
  // so the defaults afterwards prove that a failed load resets it.
  for (size_t n = 0; n < good.size(); n++) {
    Object o;
    Sample(o);
    EXPECT_FALSE(LoadBody(o, Bytes(good.begin(), good.begin() + long(n)))) << n;
    ExpectDefaults(o);
  }
  Bytes v8 = good;
  // The first byte is the version. 7 is the one Save writes, and 8 must be refused even though the
  // rest of the body is intact.
  v8[0] = 8;
  Object o;
  EXPECT_FALSE(LoadBody(o, v8));
  // The fourth header byte should be 0. load() reads the header as well, while loadData() starts
  // at the body.
  Bytes magic = {'O', 'B', 'J', 1};
  magic.insert(magic.end(), good.begin(), good.end());
  File f(magic.data(), int(magic.size()));
  EXPECT_FALSE(o.load(f));
  ExpectDefaults(o);
}

// A chain of definitions nested n deep.
Bytes Nested(int n) {
  File f;
  f.openWriteMemBlocks(256);
  for (int i = 0; i < n; i++) {
    // Smallest body of version 7: version, no flags, a matrix, a zero UID, no parameters and a
    // count of sub-objects.
    f.putVarUInt(7);
    f.put(uint16_t(0));
    f.put(Matrix(Matrix3Identity, VecZero));
    f.putUID(UID(0, 0, 0, 0));
    f.putVarUInt(0);
    // Each definition but the last announces one sub-object, and its body is simply the next turn
    // of the loop.
    f.putVarUInt(i + 1 < n ? 1 : 0);
  }
  return object_bytes::Take(f);
}

TEST(ObjectFile, NestingAndCountsAreBounded) {
  Object o;
  // The outermost definition is not nested itself, so MaxDepth levels below it make MaxDepth + 1
  // definitions in all.
  EXPECT_TRUE(LoadBody(o, Nested(Object::MaxDepth + 1)));
  EXPECT_FALSE(LoadBody(o, Nested(Object::MaxDepth + 2)));
  EXPECT_FALSE(LoadBody(o, Nested(100000))) << "a hostile depth fails without exhausting the stack";
  Bytes huge = Nested(1);
  // Drops the closing sub-object count, a single zero byte, so that a longer number can take its
  // place.
  huge.pop_back();
  for (int i = 0; i < 4; i++) huge.push_back(0xFF);
  huge.push_back(0x0F);  // a sub-object count far past the bytes left
  EXPECT_FALSE(LoadBody(o, huge));
  ExpectDefaults(o);
}

// --- Older versions ---
TEST(ObjectFile, LegacyTypeCodesAndNames) {
  FillObjType();
  struct Case {
    uint8_t code;
    // A null type marks a code without a match: the definition still loads, with the zero UID as
    // its type.
    const char* type;
  } cases[] = {{1, "OBJ_STATIC"}, {2, "OBJ_CHR"}, {3, "OBJ_ITEM"}, {4, "OBJ_DOOR"}, {9, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    Object o;
    // Ties the constant bit to odd codes, so the cases cover it both set and clear.
    const bool old_constant = c.code & 1;
    ASSERT_TRUE(LoadBody(o, object_bytes::V0(c.code, old_constant ? 0x80 : 0)));
    EXPECT_EQ(o.type, c.type ? TypeId(c.type) : UID(0, 0, 0, 0));
    EXPECT_EQ(o.placement, 0) << "the legacy constant bit places it as an object";
    EXPECT_EQ(o.constant(), old_constant);
  }
  // The oldest parameters: a kind without a value loads; one past the kind
  // table fails the definition (no version could store it back).
  Object old;
  ASSERT_TRUE(LoadBody(old, object_bytes::V0(1, 0, PARAM_VEC)));
  EXPECT_EQ(old.params.elms(), 1);
  Object back;
  EXPECT_TRUE(LoadBody(back, Save(old)));
  // Loads into the object filled above, so the failure must also clear the parameter it held.
  EXPECT_FALSE(LoadBody(old, object_bytes::V0(1, 0, 200)));
  ExpectDefaults(old);
  object_bytes::OldBody v5;
  v5.flags = 0x020;
  // Lower case on purpose: the lookup must find OBJ_TREE whatever the case of the stored name.
  v5.type_name = "obj_tree";
  Object o;
  ASSERT_TRUE(LoadBody(o, object_bytes::Old(v5)));
  EXPECT_EQ(o.type, TypeId("OBJ_TREE"));
}

TEST(ObjectFile, OldDefinitionsPlacement) {
  FillObjType();
  Bytes param;
  {
    File f;
    f.openWriteMemBlocks(64);
    const int32_t v = 3;
    object_bytes::Param(f, 3, PARAM_INT, "n", &v, 4);
    param = object_bytes::Take(f);
  }
  struct Case {
    const char* what;
    uint32_t version;
    const char* type;
    int params;
    uint8_t placement;
  } cases[] = {
      {"static type in other case keeps the default", 2, "Obj_Static", 0, 1},
      {"a parameter makes it an object", 2, "Obj_Static", 1, 0},
      {"another type makes it an object", 4, "OBJ_TREE", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object_bytes::OldBody b;
    b.version = c.version;
    b.flags = 0x020;
    b.type_name = c.type;
    for (int i = 0; i < c.params; i++) b.params.push_back(param);
    Object o;
    ASSERT_TRUE(LoadBody(o, object_bytes::Old(b)));
    EXPECT_EQ(o.placement, c.placement);
  }
  object_bytes::OldBody coded;
  coded.flags = 0x040;
  // The stored code is not the placement itself: 3 loads as 2.
  coded.placement_code = 3;
  Object o;
  ASSERT_TRUE(LoadBody(o, object_bytes::Old(coded)));
  EXPECT_EQ(o.placement, 2);
}

// --- Parameters ---
TEST(ParamFile, VersionsAndKinds) {
  const uint8_t zero[16] = {}, one[16] = {1};
  struct Case {
    const char* what;
    uint32_t version;
    uint8_t kind;
    const uint8_t* value;
    int size;
    bool ok;
    uint8_t kind_after;
    // A single UID from version 3 loads as an empty list when it is zero and stays a single UID
    // otherwise. Version 2 refuses the kind that version 3 accepts, though the bytes are the same.
    int ids;
  } cases[] = {
      {"v3 zero UID becomes an empty list", 3, PARAM_ID, zero, 16, true, PARAM_ID_ARRAY, 0},
      {"v3 UID stays a UID", 3, PARAM_ID, one, 16, true, PARAM_ID, 0},
      {"v5 kind 11 fails", 5, 11, zero, 0, false, PARAM_BOOL, 0},
      {"v2 takes no UID", 2, PARAM_ID, one, 16, false, PARAM_BOOL, 0},
      {"v2 colour", 2, PARAM_COLOR, one, 4, true, PARAM_COLOR, 0},
      {"v6 is unknown", 6, PARAM_INT, one, 4, false, PARAM_BOOL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File f;
    f.openWriteMemBlocks(64);
    object_bytes::Param(f, c.version, c.kind, "name", c.value, c.size);
    Bytes b = object_bytes::Take(f);
    File in(b.data(), int(b.size()));
    Param p;
    EXPECT_EQ(p.load(in), c.ok);
    // A failed load leaves the kind at PARAM_BOOL, not at the kind read from the file.
    EXPECT_EQ(p.type, c.kind_after);
    EXPECT_EQ(p.ids(), c.ids);
    if (!c.ok) {
      // The stream did hold a name, so an empty one shows that the failure cleared what had been
      // read.
      EXPECT_FALSE(p.name.is());
    }
  }
}

TEST(ObjectFile, AFailingParameterFailsTheDefinition) {
  File f;
  f.openWriteMemBlocks(256);
  f.putVarUInt(7);
  f.put(uint16_t(0));
  f.put(Matrix(Matrix3Identity, VecZero));
  f.putUID(UID(0, 0, 0, 0));
  f.putVarUInt(1);
  // Kind 11 fails for a parameter on its own, as in ParamFile above. Here the failure must carry
  // up to the definition around it.
  object_bytes::Param(f, 5, 11, "bad", nullptr, 0);
  // Completes the body, so the bad parameter is the only reason to fail.
  f.putVarUInt(0);
  Object o;
  EXPECT_FALSE(LoadBody(o, object_bytes::Take(f)));
  ExpectDefaults(o);
}

TEST(ParamOrder, CompareByKindThenValue) {
  auto make = [](uint8_t kind, float x, float y) {
    Param p;
    p.type = kind;
    std::memcpy(p.value, &x, 4);
    std::memcpy(p.value + 4, &y, 4);
    return p;
  };
  // Equal values, so the kind alone decides the order.
  EXPECT_LT(Compare(make(PARAM_INT, 0, 0), make(PARAM_FLT, 0, 0)), 0);
  // The y values 1 and 2 decide before x is looked at, where 5 against 0 would give the opposite
  // result.
  EXPECT_LT(Compare(make(PARAM_VEC2, 5, 1), make(PARAM_VEC2, 0, 2)), 0) << "y first";
  Param a, b;
  a.type = b.type = PARAM_STR;
  a.text = "Apple", b.text = "apple";
  // Text compares without regard to case.
  EXPECT_EQ(Compare(a, b), 0);
  a.name = "b", b.name = "A";
  // The values are equal, as checked above, so only the names can decide.
  EXPECT_GT(CompareNameValue(a, b), 0);
}

// --- The cache ---
TEST(ObjectCacheTest, LoadsByName) {
  std::string dir = TempDir("object_cache");
  Object src;
  Bytes file = {'O', 'B', 'J', 0};
  Bytes body = Save(Sample(src));
  file.insert(file.end(), body.begin(), body.end());
  WriteFile(dir + "door.obj", file);
  Object* o = ObjectCache().get(Str((dir + "door.obj").c_str()).text());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->mesh_variation, 0xABCDu);
  ObjectCache().release(o);
  // A missing file gives null and not an empty object, so callers can tell the two apart.
  EXPECT_EQ(ObjectCache().get(Str((dir + "missing.obj").c_str()).text()), nullptr);
}

}  // namespace

namespace {

// Damaged copies of a full body either fail with the defaults or save a
// body that loads back with the same flags and lists.
TEST(ObjectFile, DamagedBodiesFailCleanlyOrLoadBack) {
  Object src;
  const Bytes good = Save(Sample(src));
  // A fixed seed repeats the same damage on each run, so the round number printed on failure is
  // enough to find the case again.
  std::mt19937 rng(121);
  for (int round = 0; round < 3000; round++) {
    Bytes b = good;
    // Overwrites one to four bytes at random places. A place may be hit twice or get its old value
    // back, so some copies can be undamaged.
    for (int flips = 1 + int(rng() % 4); flips; flips--) b[rng() % b.size()] = uint8_t(rng());
    Object o;
    if (!LoadBody(o, b)) {
      ExpectDefaults(o);
      continue;
    }
    Object back;
    // Whatever the loader accepts, save must write in a form the loader accepts again. Only flags
    // and list sizes are compared, not the bytes.
    ASSERT_TRUE(LoadBody(back, Save(o))) << round;
    EXPECT_EQ(back.flags, o.flags);
    EXPECT_EQ(back.params.elms(), o.params.elms());
    EXPECT_EQ(back.sub_objs.elms(), o.sub_objs.elms());
  }
}

}  // namespace
