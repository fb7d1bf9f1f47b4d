// The prepared-stage key, the .stage record and the library container: the
// formats the asset tool writes and the stage loader reads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/file/file.h"
#include "engine/file/sha256.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"

namespace {

using namespace OV;

// extra is a pointer so that no extra bytes (null) and an empty run of them can be told apart;
// they give different keys.
std::string Key(std::span<const uint8_t> code, std::span<const uint32_t> words, uint8_t clip, uint8_t variant,
                const std::span<const uint8_t>* extra = nullptr) {
  return Str8(MetalStageKey(code, words, clip, variant, extra)).text();
}

TEST(MetalStageKey, HashesSaltLengthsCodeWordsAndVariantInOrder) {
  const uint8_t code[] = {1, 2, 3};
  const uint32_t words[] = {7, 0xFFFFFFFE};
  // The same bytes laid out by hand.
  std::vector<uint8_t> input(MetalStageSalt(), MetalStageSalt() + 65);  // with the terminating zero
  // In order: the code length 3 and the word count 2 (words, not bytes) as four little-endian
  // bytes each, the three code bytes, then the words, with 0xFFFFFFFE laid out as FE FF FF FF. The
  // closing 1 is what clip 1 with variant 0 comes to.
  for (uint8_t b : {3, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1}) input.push_back(b);
  auto digest = SHA256Mem(input.data(), int(input.size()));
  char hex[65];
  // Each step writes two digits and a zero that the next step overwrites. The last one starts at
  // 62 and puts its zero at 64, which just fills the 65 characters.
  for (int i = 0; i < 32; i++) std::snprintf(hex + i * 2, 3, "%02X", digest[size_t(i)]);
  EXPECT_EQ(Key(code, words, 1, 0), hex);

  const std::string key = Key(code, words, 0, 0);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  ASSERT_EQ(std::strlen(MetalStageSalt()), 64u);
}

TEST(MetalStageKey, EveryInputChangesTheKey) {
  const uint8_t code[] = {1, 2, 3, 4}, other[] = {1, 2, 3, 5}, extra_bytes[] = {9};
  const uint32_t words[] = {1, 2}, swapped[] = {2, 1};
  const std::span<const uint8_t> extra(extra_bytes), empty;
  // The set drops duplicates, so its size matches only if all the keys differ. Clip 1 with variant
  // 0 and clip 0 with variant 1 are both here, so the two can't simply be added together.
  const std::string keys[] = {
      Key(code, words, 0, 0),           Key(other, words, 0, 0),  Key(code, swapped, 0, 0),
      Key(code, {}, 0, 0),              Key(code, words, 1, 0),   Key(code, words, 0, 1),
      Key(code, words, 0, 0, &extra),   Key(code, words, 0, 0, &empty),
  };
  EXPECT_EQ(std::set<std::string>(std::begin(keys), std::end(keys)).size(), std::size(keys));
}

// --- .stage records ---

MetalStageFile Sample(int bindings) {
  // Builds a valid record with as many bindings as asked. Kinds cycle through 0 to 4, so five
  // bindings cover each of those once; binding 4 gets kind 4, slot 4 and size 4 * 16 = 64.
  MetalStageFile s;
  s.library = "Main";
  s.function = "color_ps";
  s.vertex_input_mask = 5;
  s.constant_mask = 3;
  s.value_a = -1, s.value_b = 2, s.value_c = 3, s.value_d = 4;
  s.tessellation_flags = 6;
  for (int i = 0; i < bindings; i++) {
    MetalStageBindingRecord b;
    b.kind = uint8_t(i % 5);
    b.name = "Binding";
    b.slot = i;
    b.size = i * 16;
    b.cube = 1;
    s.bindings.push_back(b);
  }
  return s;
}

std::vector<uint8_t> Written(const MetalStageFile& s) {
  File f;
  f.openWriteMemBlocks(4096);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(MetalWriteStageFile(f, s));
  f.pos(0);
  Mems<uint8_t> m;
  f.readAll(m);
  return std::vector<uint8_t>(m.data(), m.data() + m.elms());
}

// The caller gets both the verdict and whatever was filled into s, which matters for refused
// records that carry a reason.
MetalStageRead Read(const std::vector<uint8_t>& bytes, uint8_t variant, MetalStageFile& s) {
  File f(bytes.data(), int(bytes.size()));
  return MetalReadStageFile(f, variant, s);
}

TEST(MetalStageFile, WrittenRecordReadsBackFieldForField) {
  const MetalStageFile s = Sample(5);
  MetalStageFile back;
  ASSERT_EQ(Read(Written(s), 0, back), MetalStageRead::Ok);
  EXPECT_STREQ(Str8(back.library).text(), "Main");
  EXPECT_STREQ(back.function.text(), "color_ps");
  EXPECT_EQ(back.vertex_input_mask, 5u);
  EXPECT_EQ(back.constant_mask, 3u);
  EXPECT_EQ(back.value_a, -1);
  EXPECT_EQ(back.value_d, 4);
  EXPECT_EQ(back.tessellation_flags, 6u);
  ASSERT_EQ(back.bindings.size(), 5u);
  EXPECT_EQ(back.bindings[4].kind, 4);
  EXPECT_EQ(back.bindings[4].size, 64);
  EXPECT_EQ(back.bindings[4].cube, 1);
}

TEST(MetalStageFile, BrokenRecordsAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = Written(Sample(2));
  // Strings take one byte more than their letters: "Main" 5 and "color_ps" 9. That puts the count
  // at 39 and the first binding's kind right after it at 43. Changing the names in Sample moves
  // both.
  const size_t count_at = 4 + 1 + 5 + 9 + 4 * 5;  // version, supported, library, function, masks and A..C
  // Patches the count of a record without bindings. None follow, yet the expected result is a bad
  // count and not an incomplete file, so the reader has to judge the count before it reads any
  // binding.
  auto with_count = [&](int32_t count) {
    std::vector<uint8_t> b = Written(Sample(0));
    std::memcpy(&b[count_at], &count, 4);
    return b;
  };
  std::vector<uint8_t> longer = good, shorter = good, version3 = good, bad_kind = good;
  longer.push_back(0);
  shorter.pop_back();
  // Changes the low byte of the four-byte version. The empty file in the table is incompatible as
  // well, since it has no version to read.
  version3[0] = 3;
  bad_kind[count_at + 4] = 6;  // first binding's kind
  MetalStageFile unsupported;
  unsupported.supported = false;
  unsupported.reason = "needs tessellation";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t variant;
    MetalStageRead result;
  } cases[] = {
      {"as written", good, 0, MetalStageRead::Ok},
      {"one byte more", longer, 0, MetalStageRead::Incomplete},
      {"one byte less", shorter, 0, MetalStageRead::Incomplete},
      {"another variant", good, 1, MetalStageRead::Incomplete},
      {"version 3", version3, 0, MetalStageRead::Incompatible},
      {"empty", {}, 0, MetalStageRead::Incompatible},
      {"kind 6", bad_kind, 0, MetalStageRead::BadBindingKind},
      {"129 bindings", with_count(129), 0, MetalStageRead::BadBindingCount},
      {"-1 bindings", with_count(-1), 0, MetalStageRead::BadBindingCount},
      {"not supported", Written(unsupported), 0, MetalStageRead::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetalStageFile s;
    EXPECT_EQ(Read(c.bytes, c.variant, s), c.result);
  }
  MetalStageFile s;
  // The verdict was checked in the table; this read is for the reason, which must be filled in
  // even though the record is refused.
  Read(Written(unsupported), 0, s);
  EXPECT_STREQ(Str8(s.reason).text(), "needs tessellation");
  // The upper edge: 128 is accepted where 129 was refused above. The same s is read into again, so
  // the exact size also shows that nothing of the earlier read is left in its bindings.
  ASSERT_EQ(Read(Written(Sample(128)), 0, s), MetalStageRead::Ok);
  EXPECT_EQ(s.bindings.size(), 128u);
}

TEST(MetalStageFile, FixedSamplersByNameIgnoringCase) {
  struct Case {
    const char* name;
    int index;
  } cases[] = {
      {"SamplerRender", 0},     {"SamplerPoint", 1},     {"samplerpoint", 1},     {"SamplerLinearClamp", 2},
      {"SamplerLinearWrap", 3}, {"SamplerShadowMap", 4}, {"SamplerFont", 5},      {"SamplerLinearCWW", 6},
      {"SamplerMinimum", -1},   {"SamplerMaximum", -1},  {"SamplerPoint2", -1},   {"", -1},
  };
  // Names match as a whole, so SamplerPoint2 does not pass for SamplerPoint. -1 covers both
  // unknown names and the empty one.
  for (const Case& c : cases) EXPECT_EQ(MetalSamplerIndex(c.name), c.index) << c.name;
}

// --- Library container ---

TEST(MetalLibraryFile, RoundTripsAndRefusesDamage) {
  MetalLibraryFile lib;
  // The two modules differ in stage and length, three words against one, so the reader has to go
  // by the lengths stored in the file.
  lib.entries.push_back({"color_vs", METAL_STAGE_VERTEX, {MetalLibraryFile::SpirvMagic, 0x10000, 1}});
  lib.entries.push_back({"blur_cs", METAL_STAGE_COMPUTE, {MetalLibraryFile::SpirvMagic}});
  File f;
  f.openWriteMemBlocks(4096);
  ASSERT_TRUE(MetalWriteLibraryFile(f, lib));
  f.pos(0);
  Mems<uint8_t> m;
  f.readAll(m);
  const std::vector<uint8_t> good(m.data(), m.data() + m.elms());

  MetalLibraryFile back;
  ASSERT_TRUE(MetalReadLibraryFile(good, back));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.find("color_vs")->words, lib.entries[0].words);
  EXPECT_EQ(back.find("blur_cs")->stage, METAL_STAGE_COMPUTE);

  // Each copy gets a single kind of damage, so a refusal can be put down to that one check.
  std::vector<uint8_t> magic = good, longer = good, shorter = good, stage = good, spirv = good, count = good;
  magic[0] = 'X';
  longer.push_back(0);
  shorter.pop_back();
  // Entries start at 12, behind the four-byte count at 8, which puts the stage byte at 12 + 9 =
  // 21.
  stage[12 + 9] = 5;                 // first entry: name "color_vs" is 9 bytes, then the stage
  // The stage takes one byte and four more lie before the words, so this is byte 26. Flipping its
  // lowest bit is enough to spoil the SPIR-V magic number while all lengths stay right.
  spirv[12 + 9 + 1 + 4] ^= 1;        // first word of the first module
  // Sets the count to 0xFFFFFFFF; the reader has to turn it down by returning false, like the
  // other damaged copies.
  std::memset(&count[8], 0xFF, 4);   // an entry count no file can hold
  for (const auto* bad : {&magic, &longer, &shorter, &stage, &spirv, &count}) EXPECT_FALSE(MetalReadLibraryFile(*bad, back));
}

}  // namespace
