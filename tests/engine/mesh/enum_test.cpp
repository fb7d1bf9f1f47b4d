// Enumerations: creation and its orders, the three lookups, and the "ENUM"
// reader of every version with its bad inputs (fixtures from the byte builder).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/mesh/enum.h"
#include "tests/support/enum_bytes.h"

using namespace OV;

namespace {

// Builds enumerations in two ways, from arrays in memory and from the bytes of a chosen file
// version, and checks them through the same lookups: name, full id and the id's last word. The
// searches go through an order array whose first half sorts the elements by name and whose second
// half sorts them by id, so much of the checking is about how that array is created, read and
// rebuilt. The failure tests load a good file into the object first and then expect the failed
// load to leave nothing of it.
EnumElm Elm(const char* name, uint32_t w0, uint32_t w3) {
  EnumElm e{};
  std::strncpy(e.name, name, 63);
  e.id = UID(w0, 0, 0, w3);
  return e;
}

bool Load(Enum& e, const enum_bytes::Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return e.load(f);
}

// Takes the 16 bytes as they are stored, with no change of byte order, so a digest can be written
// down in its usual byte sequence.
UID Id(const uint8_t (&b)[16]) {
  UID u;
  std::memcpy(u.b, b, 16);
  return u;
}

void ExpectEmpty(const Enum& e) {
  EXPECT_EQ(e.elms(), 0);
  EXPECT_FALSE(e.name().is());
  EXPECT_EQ(e.find(u"E0"), -1);
  EXPECT_EQ(e.elementID(0), UIDZero);
}

}  // namespace

// --- Create and lookups ---

TEST(Enum, CreateCopiesInOrderAndFindsByEveryKey) {
  // The three orders differ on purpose: creation is 0, 1, 2, names give 2, 1, 0 and last id words
  // give 1, 2, 0. Sorting by the first id word instead would give 2, 0, 1 and fail.
  const EnumElm elms[] = {Elm("OBJ_TREE", 5, 30), Elm("OBJ_STATIC", 9, 10), Elm("obj_door", 1, 20)};
  Enum e;
  e.create(u"ObjType", CMemPtr<EnumElm>(elms, 3));
  ASSERT_EQ(e.elms(), 3);
  EXPECT_STREQ(e.name().text(), "ObjType");
  EXPECT_STREQ(e[0].name, "OBJ_TREE");
  // Orders: by name ignoring case (door, static, tree), then by the id's high half (10, 20, 30).
  const int32_t want[] = {2, 1, 0, 1, 2, 0};
  for (int k = 0; k < 6; k++) EXPECT_EQ(e.order()[k], want[k]) << k;

  struct Case {
    const char16_t* name;
    int index;
  } names[] = {{u"obj_static", 1}, {u"OBJ_DOOR", 2}, {u"Obj_Tree", 0}, {u"OBJ_", -1}, {u"", -1}, {nullptr, -1}};
  // A name must match in full, so the shared prefix finds nothing, and a null name is answered
  // like an empty one.
  for (const Case& c : names) EXPECT_EQ(e.find(c.name), c.index);

  EXPECT_EQ(e.find(UID(9, 0, 0, 10)), 1);
  // Differs from element 1 in the last word alone, so a near match in the id order must still be
  // rejected.
  EXPECT_EQ(e.find(UID(9, 0, 0, 11)), -1);
  EXPECT_EQ(e.find(uint32_t(20)), 2);
  EXPECT_EQ(e.find(uint32_t(21)), -1);
  EXPECT_EQ(e.elementID(0), UID(5, 0, 0, 30));
  for (int i : {-1, 3, 1 << 30}) EXPECT_EQ(e.elementID(i), UIDZero) << i;
}

TEST(Enum, ZeroKeysFindNothingEvenWhenAnElementHasThem) {
  const EnumElm elms[] = {Elm("NONE", 0, 0), Elm("ONE", 1, 1)};
  Enum e;
  e.create(u"Z", CMemPtr<EnumElm>(elms, 2));
  // A zero id or key means no element, so the first element can be reached by its name but not by
  // its id.
  EXPECT_EQ(e.find(UIDZero), -1);
  EXPECT_EQ(e.find(uint32_t(0)), -1);
  EXPECT_EQ(e.find(u"none"), 0);
}

TEST(Enum, NamesDifferingInCaseAreBothKept) {
  const EnumElm elms[] = {Elm("Door", 1, 1), Elm("DOOR", 2, 2)};
  Enum e;
  e.create(u"D", CMemPtr<EnumElm>(elms, 2));
  EXPECT_EQ(e.elms(), 2);
  // Both names compare equal when case is ignored, so the search may stop at either one.
  int i = e.find(u"door");
  EXPECT_TRUE(i == 0 || i == 1);
}

TEST(Enum, ManyElementsAllFoundByNameIdAndKey) {
  Memc<EnumElm> elms;
  for (int i = 0; i < 300; i++) {
    char name[16];
    // 7919 leaves 119 modulo 300, which shares no factor with 300, so the 300 names are distinct
    // but out of order: N000, N119, N238, N057.
    std::snprintf(name, sizeof(name), "N%03d", (i * 7919) % 300);
    // The last words are distinct and unsorted too, starting 1, 730, 459. Adding 1 keeps them off
    // zero, a key that finds nothing.
    elms.add(Elm(name, uint32_t(i), uint32_t((i * 104729) % 1000 + 1)));
  }
  Enum e;
  e.create(u"Big", elms);
  for (int i = 0; i < 300; i++) {
    Str name(e[i].name);
    EXPECT_EQ(e.find(name.text()), i);
    EXPECT_EQ(e.find(e[i].id), i);
    EXPECT_EQ(e[e.find(e[i].id.w[3])].id.w[3], e[i].id.w[3]);
  }
}

// --- The "ENUM" file ---

TEST(EnumFile, EveryVersionLoadsTheSameElements) {
  enum_bytes::Recipe r = enum_bytes::Numbered(5);
  r.elms[3].name = "Door";
  // Version 0 is left out because its ids come from the names, so they would not match the
  // recipe's.
  for (int version = 1; version <= 3; version++) {
    Enum e;
    ASSERT_TRUE(Load(e, enum_bytes::File(version, r))) << version;
    EXPECT_STREQ(e.name().text(), "Groups");
    ASSERT_EQ(e.elms(), 5);
    for (int i = 0; i < 5; i++) {
      EXPECT_STREQ(e[i].name, r.elms[size_t(i)].name.c_str());
      EXPECT_EQ(e[i].id, Id(r.elms[size_t(i)].id));
    }
    // The renamed element sorts before the E names while its index stays 3, so this search needs a
    // name order that differs from the file order.
    EXPECT_EQ(e.find(u"DOOR"), 3);
    EXPECT_EQ(e.find(uint32_t(4)), 3);
  }
}

TEST(EnumFile, VersionZeroIdsAreTheNamesMD5) {
  enum_bytes::Recipe r;
  r.elms = {{"OBJ_STATIC", {}}, {"Door", {}}, {"OBJ_STATIC", {}}, {std::string(64, 'A'), {}}};
  Enum e;
  ASSERT_TRUE(Load(e, enum_bytes::V0(r)));
  ASSERT_EQ(e.elms(), 4);
  // Digests worked out by a separate MD5 implementation.
  const uint8_t obj_static[16] = {0xbd, 0x3c, 0x34, 0x28, 0xc4, 0xfa, 0x55, 0xe5,
                                  0x09, 0x07, 0xd0, 0x18, 0x79, 0x9a, 0x57, 0xb3};
  const uint8_t door[16] = {0xf4, 0x4e, 0x14, 0xd4, 0x9c, 0xd0, 0x11, 0xd1,
                            0xe8, 0x73, 0xd9, 0xfe, 0x0c, 0x46, 0x24, 0xf1};
  const uint8_t a63[16] = {0x5f, 0x1c, 0x4b, 0xb2, 0x97, 0x04, 0x71, 0xa5,
                           0xc7, 0x5b, 0x7b, 0xa1, 0xdc, 0x9e, 0xe3, 0xed};
  EXPECT_EQ(e[0].id, Id(obj_static));
  EXPECT_EQ(e[1].id, Id(door));
  // The id depends on nothing but the name, so a repeated name gives a repeated id and both
  // elements are kept.
  EXPECT_EQ(e[2].id, e[0].id);
  // A field without a terminator counts as its first 63 bytes.
  EXPECT_EQ(std::strlen(e[3].name), 63u);
  EXPECT_EQ(e[3].id, Id(a63));
  EXPECT_EQ(e.find(u"door"), 1);
  EXPECT_EQ(e.find(Id(door)), 1);
}

TEST(EnumFile, NoElementsLoadsEmptyAndFindsNothing) {
  for (int version = 0; version <= 3; version++) {
    Enum e;
    ASSERT_TRUE(Load(e, enum_bytes::File(version, enum_bytes::Numbered(0)))) << version;
    EXPECT_STREQ(e.name().text(), "Groups");
    EXPECT_EQ(e.elms(), 0);
    EXPECT_EQ(e.find(u"E0"), -1);
    EXPECT_EQ(e.find(UID(1, 0, 0, 1)), -1);
    EXPECT_EQ(e.find(uint32_t(1)), -1);
  }
}

TEST(EnumFile, LongNamesAreCutTo63Characters) {
  enum_bytes::Recipe r = enum_bytes::Numbered(1);
  r.elms[0].name = std::string(70, 'x');
  // Seventy characters take a longer length form in versions 2 and 3; version 1's is fixed.
  Enum e;
  ASSERT_TRUE(Load(e, enum_bytes::V123(1, r)));
  EXPECT_EQ(std::strlen(e[0].name), 63u);
}

TEST(EnumFile, AStoredOrderThatIsNoSortedPermutationIsRebuilt) {
  const std::vector<std::vector<int32_t>> bad = {
      {0, 0, 1, 0, 1, 2},   // a repeated index in the name half
      {0, 1, 2, 0, 1, 3},   // an index past the count
      {0, 1, 2, 0, -1, 2},  // a negative index
      {2, 1, 0, 0, 1, 2},   // a permutation, but the names not sorted
      {0, 1, 2, 1, 2, 0},   // a permutation, but the ids not sorted
  };
  for (size_t k = 0; k < bad.size(); k++) {
    enum_bytes::Recipe r = enum_bytes::Numbered(3);
    r.order = bad[k];
    Enum e;
    ASSERT_TRUE(Load(e, enum_bytes::V123(3, r))) << k;
    // The expected order is worked out from the elements, so a reader that kept the stored array
    // would fail on each of these rows.
    const std::vector<int32_t> want = enum_bytes::Orders(r.elms);
    for (int i = 0; i < 6; i++) EXPECT_EQ(e.order()[i], want[size_t(i)]) << k << " " << i;
    // Every element is found by each of its keys through the searched orders.
    const char16_t* names[3] = {u"E0", u"E1", u"E2"};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(e.find(names[i]), i) << k;
      EXPECT_EQ(e.find(e.elementID(i)), i) << k;
      EXPECT_EQ(e.find(e.elementID(i).w[3]), i) << k;
    }
  }
}

TEST(EnumFile, BadInputFailsAndLeavesItEmpty) {
  const enum_bytes::Recipe good = enum_bytes::Numbered(3);
  const enum_bytes::Bytes v3 = enum_bytes::V123(3, good);
  enum_bytes::Recipe huge = good;
  // Even at 16 bytes an element this count asks for about 32 GiB, and its size in bytes does not
  // fit 32 bits.
  huge.count = 0x7FFFFFFF;
  enum_bytes::Recipe past = good;
  // One more than the three elements present, so the reader runs out of data partway through.
  past.count = 4;
  enum_bytes::Bytes wrong_magic = v3;
  wrong_magic[0] = 'X';
  enum_bytes::Bytes version4 = v3;
  version4[4] = 4;
  struct Case {
    const char* what;
    enum_bytes::Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"magic only", {'E', 'N', 'U', 'M'}},
      {"wrong magic", wrong_magic},
      {"version 4", version4},
      {"short v3", enum_bytes::Bytes(v3.begin(), v3.end() - 1)},
      {"short v0", [&] { auto b = enum_bytes::V0(good); b.pop_back(); return b; }()},
      {"huge count v3", enum_bytes::V123(3, huge)},
      {"huge count v1", enum_bytes::V123(1, huge)},
      {"huge count v0", enum_bytes::V0(huge)},
      {"count past the elements", enum_bytes::V123(2, past)},
      {"string past the end", [] { enum_bytes::Bytes b = enum_bytes::Head(1); enum_bytes::U32(b, 1000); b.push_back('a'); return b; }()},
  };
  for (const Case& c : cases) {
    Enum e;
    // Without this good load first, the emptiness check would also pass on a load that never
    // touched the object.
    ASSERT_TRUE(Load(e, v3));
    EXPECT_FALSE(Load(e, c.bytes)) << c.what;
    ExpectEmpty(e);
  }
}

TEST(EnumFile, AMissingFileEmptiesIt) {
  Enum e;
  ASSERT_TRUE(Load(e, enum_bytes::V123(3, enum_bytes::Numbered(2))));
  EXPECT_FALSE(e.load(Str("/nonexistent/folder/groups.enum")));
  ExpectEmpty(e);
}
