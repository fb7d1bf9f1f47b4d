// Shader files: the format read byte for byte, merging into the global maps,
// the messages of contradicting declarations and bad indexes, and damaged
// files that must fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/base/env.h"
#include "engine/file/file.h"
#include "engine/file/pak_set.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "tests/engine/render/shader_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/shdr_writer.h"
#include "tools/pak/pak_writer.h"

using namespace OV;
using shdr::Bytes;

namespace {

// The shader maps are global and outlive a ShaderFile, so they are emptied before and after each
// test. Otherwise a "Light" declared by one test would be merged with, or contradict, the "Light"
// of the next.
class ShaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ShaderMapsDel(); }
  void TearDown() override { ShaderMapsDel(); }

  // Reads bytes as the file "name"; fatal gets a contradiction's message.
  bool read(ShaderFile& file, const Bytes& bytes, const char* name = "Test") {
    File f(bytes.data(), int(bytes.size()));
    // Cleared on each read, so afterwards the text belongs to that read alone. The tests use it to
    // tell two failures apart: a contradiction or bad index leaves a message, while damaged data
    // returns false with the text empty.
    fatal = Str();
    return file.read(f, Str(name), fatal);
  }
  // Serialises the description first, so a test can change one field and still go through the same
  // byte parser as a real file. The temporary bytes live until the inner read returns.
  bool read(ShaderFile& file, const shdr::ShaderFileDesc& d, const char* name = "Test") {
    return read(file, shdr::Write(d), name);
  }
  std::string fatalText() const { return EncodeUTF8(fatal).text(); }

  Str fatal;
};

// The shared baseline for the merge tests. "LightColor" covers bytes 16 to 31 with sixteen default
// bytes of 7, and "LightRange" covers bytes 32 to 35 with no defaults. A record is CPU offset, GPU
// offset, size, and the GPU offset here counts from the start of the buffer.
shdr::ShaderFileDesc OneBuffer(uint32_t size = 64, int8_t slot = 3) {
  shdr::ShaderFileDesc d;
  shdr::Buffer b{"Light", size, slot, {}};
  b.params.push_back({"LightColor", 16, 16, 0, {{0, 16, 16}}, 0, 0, std::vector<uint8_t>(16, 7)});
  b.params.push_back({"LightRange", 4, 4, 0, {{0, 32, 4}}, 0, 0, {}});
  d.buffers.push_back(b);
  return d;
}

// --- Header and sections ---

TEST_F(ShaderFileTest, EmptyFileLoadsAsEmpty) {
  ShaderFile f;
  ASSERT_TRUE(read(f, shdr::ShaderFileDesc{}));
  EXPECT_EQ(f.version, 1);
  EXPECT_EQ(f.techniques.elms(), 0);
  EXPECT_EQ(f.computes.elms(), 0);
  EXPECT_EQ(ShaderBuffers.elms(), 0);
  EXPECT_EQ(f.findShader("Any"), nullptr);
}

TEST_F(ShaderFileTest, HeaderChecks) {
  struct Case {
    const char* magic;
    uint8_t api;
    uint32_t version;
    bool loads;
    uint8_t stored;
  } cases[] = {
      {"SHDR", 2, 0, true, 0},     {"SHDR", 2, 1, true, 1},  {"SHDR", 2, 0x100, true, 0},  // low 8 bits count
      {"SHDR", 2, 0x101, true, 1}, {"SHDR", 2, 2, false, 0}, {"SHDR", 2, 255, false, 0},
      {"SHDX", 2, 1, false, 0},    {"SHDR", 1, 1, false, 0}, {"SHDR", 3, 1, false, 0},
  };
  for (const Case& c : cases) {
    // The maps are not cleared between cases, so a later case that loads merges the same
    // declarations into the entries of an earlier one, which must not count as a contradiction.
    shdr::ShaderFileDesc d = shdr::MainLike(2);
    d.magic = c.magic;
    d.api = c.api;
    d.version = c.version;
    ShaderFile f;
    EXPECT_EQ(read(f, d), c.loads) << c.magic << " " << int(c.api) << " " << c.version;
    EXPECT_FALSE(fatal.is());
    if (!c.loads) {
      EXPECT_EQ(f.techniques.elms(), 0) << "a failed load leaves an empty file";
      continue;
    }
    EXPECT_EQ(f.version, c.stored);
    ASSERT_EQ(f.techniques.elms(), 2);
    // Version 0 has to give techniques without binding pairs, version 1 two numbers each. The
    // choice follows the stored version, so 0x100 behaves as 0 and 0x101 as 1.
    EXPECT_EQ(f.techniques[0].binding_pairs.elms(), c.stored ? 2 : 0);
  }
}

TEST_F(ShaderFileTest, EverySectionIsReadInOrder) {
  shdr::ShaderFileDesc d = shdr::MainLike(3);
  d.rw_images = {"Out"};
  // The first list is empty and the second links slot 5 to RW image 0, "Out". "Blur" below names
  // list 1 of each kind, so its view of RW links must hold one entry.
  d.rw_image_links = {{}, {{5, 0}}};
  d.code[4] = {Bytes{9, 9, 9, 9}};
  d.computes.push_back({"Blur", 0, 1, 1, 1, {6}, {{2, -5}, {300, 70000}}});
  ShaderFile f;
  ASSERT_TRUE(read(f, d)) << fatalText();

  EXPECT_EQ(f.code[ST_VS].elms(), 1);
  EXPECT_EQ(f.code[ST_PS][0].code.elms(), 2);
  EXPECT_EQ(f.code[ST_CS][0].code[3], 9);
  ASSERT_EQ(f.buffer_links.elms(), 2);
  EXPECT_EQ(f.buffer_links[1][1].slot, 7);
  // The file stores an index, but the loaded link holds a pointer to the global entry, so links
  // from different files to one name meet in the same object.
  EXPECT_EQ(f.buffer_links[1][1].buffer, FindShaderBuffer("Color"));
  EXPECT_EQ(f.image_links[1][0].image, FindShaderImage("Img"));
  EXPECT_EQ(f.rw_image_links[1][0].image, FindShaderRWImage("Out"));
  EXPECT_EQ(FindShaderBuffer("Viewport")->slot, 6);

  const Shader& t = f.techniques[1];
  EXPECT_STREQ(t.name.text(), "Tech00001");
  EXPECT_EQ(t.code[ST_VS], 0);
  // A stage the technique doesn't use is stored as -1, since 0 is a valid index into the code
  // list.
  EXPECT_EQ(t.code[ST_HS], -1);
  EXPECT_EQ(t.buffer_links[ST_VS].elms, 2);
  // The technique holds a view into the file's own link list, not a copy. Reallocating or freeing
  // that list after loading would leave the pointer dangling.
  EXPECT_EQ(t.image_links[ST_PS].data, f.image_links[1].data());
  ASSERT_EQ(t.buffers.elms(), 2);
  EXPECT_EQ(t.buffers[1], FindShaderBuffer("Color"));
  EXPECT_EQ(t.binding_pairs[0], 1);
  EXPECT_EQ(t.binding_pairs[1], -1);
  EXPECT_EQ(t.program, nullptr) << "no program before the first lookup";

  const ComputeShader& c = f.computes[0];
  EXPECT_EQ(c.rw_image_links.elms, 1);
  EXPECT_EQ(c.buffers[0], FindShaderBuffer("Viewport"));
  ASSERT_NE(c.state, nullptr);
  EXPECT_STREQ(c.state->name.text(), "Blur");
  // Pairs are flattened into one list, so {2, -5}, {300, 70000} becomes four numbers with the
  // second pair at indexes 2 and 3. The value 70000 doesn't fit in 16 bits, so a narrower read
  // would show here.
  ASSERT_EQ(c.state->binding_pairs.elms(), 4);
  EXPECT_EQ(c.state->binding_pairs[2], 300);
  EXPECT_EQ(c.state->binding_pairs[3], 70000);
}

// --- Buffers and parameters in the global maps ---

TEST_F(ShaderFileTest, NewBufferAndParameters) {
  ShaderFile f;
  ASSERT_TRUE(read(f, OneBuffer()));
  ShaderBuffer* b = FindShaderBuffer("Light");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 64);
  EXPECT_EQ(b->uploadMin, 64);
  EXPECT_EQ(b->slot, 3);
  EXPECT_TRUE(b->changed);
  ShaderParam* color = FindShaderParam("LightColor");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->data, b->cpu + 16) << "the first record fixes where the parameter starts";
  // The parameter points at its buffer's flag and has none of its own, so a change to one
  // parameter marks the whole buffer.
  EXPECT_EQ(color->changed, &b->changed);
  // The file's record says GPU offset 16. Loading moves the parameter's start to that byte and
  // subtracts it from the records, leaving 0.
  EXPECT_EQ(color->full_translation[0].gpu_offset, 0) << "records are relative to the parameter";
  EXPECT_EQ(b->cpu[16], 7) << "defaults land in the buffer";
  // The byte just before the parameter must still be zero, which shows that the defaults begin
  // exactly at 16 and that a new buffer starts cleared.
  EXPECT_EQ(b->cpu[15], 0);
  EXPECT_EQ(FindShaderParam("LightRange")->data, b->cpu + 32);
}

TEST_F(ShaderFileTest, SecondFileSharesEntriesAndKeepsFirstDefaults) {
  ShaderFile a, b;
  ASSERT_TRUE(read(a, OneBuffer(), "A"));
  ShaderBuffer* buffer = FindShaderBuffer("Light");
  ShaderParam* color = FindShaderParam("LightColor");
  shdr::ShaderFileDesc second = OneBuffer();
  // Different defaults are not a contradiction: the read succeeds and the first file's bytes stay,
  // so loading a second file can't reset values already in use.
  second.buffers[0].params[0].defaults.assign(16, 99);
  ASSERT_TRUE(read(b, second, "B")) << fatalText();
  // Comparing addresses matters here: the first file's links point at these entries, so the second
  // load has to reuse them and not replace them.
  EXPECT_EQ(FindShaderBuffer("Light"), buffer);
  EXPECT_EQ(FindShaderParam("LightColor"), color);
  EXPECT_EQ(ShaderBuffers.elms(), 1);
  EXPECT_EQ(buffer->cpu[16], 7) << "defaults are written only by the file that created the parameter";
}

TEST_F(ShaderFileTest, ContradictingRedeclarationsAreFatal) {
  const std::string tail =
      "\nAlready exists in Shader Constants Map but with different parameters.\n"
      "This means that some of your shaders were compiled with different headers.\n"
      "Please recompile your shaders.";
  // Each case changes one property of the second file. The translation case splits {0, 16, 16}
  // into {0, 16, 8} and {8, 24, 8}, which copies the same bytes, yet it must still be refused: the
  // records are compared as declared, not as merged.
  struct Case {
    const char* what;
    void (*change)(shdr::ShaderFileDesc&);
    std::string message;
  } cases[] = {
      {"buffer size", [](shdr::ShaderFileDesc& d) { d.buffers[0].size = 80; },
       "Shader Param \"Light\"\nfrom Shader File \"Second\"" + tail},
      {"slot", [](shdr::ShaderFileDesc& d) { d.buffers[0].slot = -1; },
       "ShaderBuffer was expected to be bound at slot -1"},
      {"param elements", [](shdr::ShaderFileDesc& d) { d.buffers[0].params[0].elements = 1; },
       "Shader Param \"LightColor\"\nfrom Shader File \"Second\"" + tail},
      {"param size", [](shdr::ShaderFileDesc& d) { d.buffers[0].params[1].gpu_size = 8; },
       "Shader Param \"LightRange\"\nfrom Shader File \"Second\"" + tail},
      {"translation", [](shdr::ShaderFileDesc& d) { d.buffers[0].params[0].records = {{0, 16, 8}, {8, 24, 8}}; },
       "Shader Param \"LightColor\"\nfrom Shader File \"Second\"" + tail},
  };
  for (const Case& c : cases) {
    // Each case needs "Light" to come from its own first file, without anything a previous case
    // registered.
    ShaderMapsDel();
    ShaderFile first, second;
    ASSERT_TRUE(read(first, OneBuffer(), "First"));
    shdr::ShaderFileDesc d = OneBuffer();
    c.change(d);
    EXPECT_FALSE(read(second, d, "Second")) << c.what;
    EXPECT_EQ(fatalText(), c.message) << c.what;
  }
}

TEST_F(ShaderFileTest, ParameterMovedToAnotherBufferIsFatal) {
  shdr::ShaderFileDesc a = OneBuffer(), b = OneBuffer();
  // The buffer name is new, so the buffer itself has nothing to contradict. The failure comes from
  // "LightColor", which already belongs to "Light".
  b.buffers[0].name = "Other";
  ShaderFile fa, fb;
  ASSERT_TRUE(read(fa, a));
  EXPECT_FALSE(read(fb, b, "Moved"));
  EXPECT_NE(fatalText().find("Shader Param \"LightColor\"\nfrom Shader File \"Moved\""), std::string::npos);
}

TEST_F(ShaderFileTest, ArrayTranslationExpandsPerElement) {
  shdr::ShaderFileDesc d;
  // Four elements with a GPU stride of 16 and a CPU stride of 4. The CPU side is packed into 4 * 4
  // = 16 bytes, and the GPU side ends at 3 * 16 + 4 = 52, the two sizes declared.
  d.buffers.push_back({"B", 64, -1, {{"Weights", 16, 52, 4, {{0, 0, 4}}, 16, 4, {}}}});
  ShaderFile f;
  ASSERT_TRUE(read(f, d));
  const ShaderParam* p = FindShaderParam("Weights");
  ASSERT_EQ(p->full_translation.elms(), 4);
  // Element i adds 4 * i to the CPU offset and 16 * i to the GPU offset of the single declared
  // record.
  const int expected[4][3] = {{0, 0, 4}, {4, 16, 4}, {8, 32, 4}, {12, 48, 4}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(p->full_translation[i].cpu_offset, expected[i][0]);
    EXPECT_EQ(p->full_translation[i].gpu_offset, expected[i][1]);
    EXPECT_EQ(p->full_translation[i].size, expected[i][2]);
  }
  EXPECT_EQ(p->optimized_translation.elms(), 4) << "the GPU side is not contiguous";
}

TEST_F(ShaderFileTest, ContiguousRecordsMergeIntoOneCopy) {
  shdr::ShaderFileDesc d;
  // The first record ends at byte 12 on both sides, exactly where the second begins, so one copy
  // of 12 + 4 = 16 bytes does the work of two.
  d.buffers.push_back({"B", 32, -1, {{"Pair", 16, 16, 0, {{0, 0, 12}, {12, 12, 4}}, 0, 0, {}}}});
  ShaderFile f;
  ASSERT_TRUE(read(f, d));
  const ShaderParam* p = FindShaderParam("Pair");
  EXPECT_EQ(p->full_translation.elms(), 2);
  ASSERT_EQ(p->optimized_translation.elms(), 1);
  EXPECT_EQ(p->optimized_translation[0].size, 16);
}

// A parameter must begin somewhere: with no record the load fails without a
// read past its list.
TEST_F(ShaderFileTest, TranslationWithoutRecordsFails) {
  shdr::ShaderFileDesc d;
  d.buffers.push_back({"B", 32, -1, {{"Empty", 4, 4, 0, {}, 0, 0, {}}}});
  ShaderFile f;
  EXPECT_FALSE(read(f, d));
  EXPECT_FALSE(fatal.is());
  // The rejected parameter must not stay in the global map, where a later file would find it.
  EXPECT_EQ(FindShaderParam("Empty"), nullptr);
}

// Declarations that would put a parameter's bytes outside its buffer.
TEST_F(ShaderFileTest, ParametersOutsideTheirBufferFail) {
  // The buffer is 64 bytes. The first two cases end at 56 + 16 = 72 and 8 + 64 = 72, and the
  // array's last element starts at 7 * 16 = 112. In "record before the start" the parameter begins
  // at 16, so its second record lies at -8. The case with 1 << 20 elements has a GPU stride of 0
  // and stays inside the buffer there, but its CPU offsets run far past the declared 4 bytes.
  struct Case {
    const char* what;
    shdr::Param param;
  } cases[] = {
      {"past the end", {"P", 16, 16, 0, {{0, 56, 16}}, 0, 0, {}}},
      {"defaults past the end", {"P", 4, 64, 0, {{0, 8, 4}}, 0, 0, std::vector<uint8_t>(64, 1)}},
      {"negative offset", {"P", 4, 4, 0, {{0, -4, 4}}, 0, 0, {}}},
      {"record before the start", {"P", 8, 8, 0, {{0, 16, 4}, {4, 8, 4}}, 0, 0, {}}},
      {"array past the end", {"P", 16, 16, 8, {{0, 0, 4}}, 16, 4, {}}},
      {"array of many records", {"P", 4, 4, 1 << 20, {{0, 0, 4}}, 0, 4, {}}},
      {"negative elements", {"P", 4, 4, -3, {{0, 0, 4}}, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    // All cases reuse the names "B" and "P" with different layouts. Entries left by an earlier
    // case could turn a plain failure into a contradiction and set the message.
    ShaderMapsDel();
    shdr::ShaderFileDesc d;
    d.buffers.push_back({"B", 64, -1, {c.param}});
    ShaderFile f;
    EXPECT_FALSE(read(f, d)) << c.what;
    EXPECT_FALSE(fatal.is()) << c.what;
  }
}

// --- Links and indexes ---

TEST_F(ShaderFileTest, BadSlotsAndIndexesGiveTheirMessages) {
  // The link lists are checked by the shader source, the records by the Metal
  // backend's, each at its own line.
  const auto metal = [](const char* text, int line) {
    return std::string(text) + "\nFile: \"Engine/Source/Graphics/Metal\"\nLine: " + std::to_string(line);
  };
  // Slots are refused from 16 for buffers and 32 for images. The index cases point past the lists
  // of the base file: it has two buffer link lists, for example, so list 2 is the first bad one.
  // The "rw index" case uses a valid slot, but index 0 is already out of range because no RW image
  // is declared.
  struct Case {
    const char* what;
    void (*change)(shdr::ShaderFileDesc&);
    std::string message;
  } cases[] = {
      {"buffer slot 16", [](shdr::ShaderFileDesc& d) { d.buffer_links[1][0].slot = 16; }, "Buffer index: 16, is too big"},
      {"image slot 32", [](shdr::ShaderFileDesc& d) { d.image_links[1][0].slot = 32; }, "Image index: 32, is too big"},
      {"rw slot 40", [](shdr::ShaderFileDesc& d) { d.rw_image_links[0].push_back({40, 0}); }, "RW Image index: 40, is too big"},
      {"buffer index", [](shdr::ShaderFileDesc& d) { d.buffer_links[1][0].index = 8; }, "Invalid ShaderBuffer index"},
      {"image index", [](shdr::ShaderFileDesc& d) { d.image_links[1][0].index = 2; }, "Invalid ShaderImage index"},
      {"rw index", [](shdr::ShaderFileDesc& d) { d.rw_image_links[0].push_back({1, 0}); }, "Invalid ShaderRWImage index"},
      {"technique buffer links", [](shdr::ShaderFileDesc& d) { d.techniques[0].stages[1].buffer_links = 2; },
       metal("Buffer Bind Index out of range", 1499)},
      {"technique image links", [](shdr::ShaderFileDesc& d) { d.techniques[0].stages[3].image_links = 9; },
       metal("Image Bind Index out of range", 1500)},
      {"technique buffers", [](shdr::ShaderFileDesc& d) { d.techniques[1].buffers = {0, 8}; },
       metal("Shader buffer index out of range", 1504)},
      {"compute buffer links", [](shdr::ShaderFileDesc& d) { d.computes.push_back({"C", 0, 7, 0, 0, {}, {}}); },
       metal("Buffer Bind Index out of range", 1518)},
      {"compute image links", [](shdr::ShaderFileDesc& d) { d.computes.push_back({"C", 0, 0, 9, 0, {}, {}}); },
       metal("Image Bind Index out of range", 1519)},
      {"compute rw links", [](shdr::ShaderFileDesc& d) { d.computes.push_back({"C", 0, 0, 0, 1, {}, {}}); },
       metal("RW Image Bind Index out of range", 1520)},
      {"compute buffers", [](shdr::ShaderFileDesc& d) { d.computes.push_back({"C", 0, 0, 0, 0, {9}, {}}); },
       metal("Shader buffer index out of range", 1523)},
  };
  for (const Case& c : cases) {
    ShaderMapsDel();
    shdr::ShaderFileDesc d = shdr::MainLike(2);
    c.change(d);
    ShaderFile f;
    EXPECT_FALSE(read(f, d)) << c.what;
    // Messages that carry their own location are compared whole. For the others only the text and
    // file are fixed, and the reported line may be any number.
    if (c.message.find("\nFile: ") != std::string::npos) {
      EXPECT_EQ(fatalText(), c.message) << c.what;
    } else {  // the shader source's own line
      const std::string prefix = c.message + "\nFile: \"Engine/Source/Graphics/Shader\"\nLine: ";
      // Finding the prefix at position 0 is a starts-with check. It has to be an ASSERT, because
      // substr below throws if the text is shorter than the prefix.
      ASSERT_EQ(fatalText().rfind(prefix, 0), 0u) << c.what << ": " << fatalText();
      const std::string line = fatalText().substr(prefix.size());
      EXPECT_FALSE(line.empty()) << c.what;
      EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << c.what << ": " << line;
    }
  }
}

TEST_F(ShaderFileTest, HighestSlotsAreAccepted) {
  shdr::ShaderFileDesc d = shdr::MainLike(1);
  // 15 and 31 are the last slots below the limits of 16 and 32 that the test above sees refused.
  d.buffer_links[1][0].slot = 15;
  d.image_links[1][0].slot = 31;
  ShaderFile f;
  EXPECT_TRUE(read(f, d)) << fatalText();
}

// --- Damaged files ---

// Every cut of a real file fails cleanly, and none leaves the maps in a state
// that makes the whole file contradict them afterwards.
TEST_F(ShaderFileTest, TruncatedAtEveryOffsetFailsCleanly) {
  shdr::ShaderFileDesc d = shdr::MainLike(12);
  d.computes.push_back({"C", 0, 0, 0, 0, {1}, {{1, 2}}});
  d.code[4] = {Bytes{1}};
  const Bytes full = shdr::Write(d);
  // The loop stops one byte short of the full size, so each input is a real cut. The maps are
  // deliberately kept between cuts: what one leaves behind meets the next, and at the end the
  // whole file.
  for (size_t n = 0; n < full.size(); n++) {
    ShaderFile f;
    Bytes cut(full.begin(), full.begin() + long(n));
    EXPECT_FALSE(read(f, cut)) << "cut at " << n;
    EXPECT_FALSE(fatal.is()) << "cut at " << n << ": " << fatalText();
    // Counts can't be negative, so a sum of 0 means all three lists are empty.
    EXPECT_EQ(f.techniques.elms() + f.computes.elms() + f.buffer_links.elms(), 0) << "cut at " << n;
  }
  ShaderFile f;
  EXPECT_TRUE(read(f, full)) << fatalText();
}

TEST_F(ShaderFileTest, HugeCountsFailBeforeAllocating) {
  // A header, then a count of 2^32 - 1 buffers in five bytes.
  Bytes bytes = {'S', 'H', 'D', 'R', 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  ShaderFile f;
  // The count holds seven bits per byte, low bits first: four bytes of 0xFF give 28 set bits and
  // 0x0F the last four. No data follows, so the count must be refused before it sizes a list.
  EXPECT_FALSE(read(f, bytes));
  shdr::ShaderFileDesc d;
  // This size is 16 short of 2^32 and would become -16 in a signed 32-bit int, so it must be
  // rejected before the buffer is allocated or registered.
  d.buffers.push_back({"Huge", 0xFFFFFFF0u, -1, {}});
  EXPECT_FALSE(read(f, d));
  EXPECT_EQ(FindShaderBuffer("Huge"), nullptr);
}

// --- Loading from disk and the cache ---

class ShaderFileDiskTest : public ShaderFileTest {
 protected:
  void SetUp() override { ShaderFileTest::SetUp(); }
  void TearDown() override {
    log_init.reset();
    ShaderFileTest::TearDown();
  }
  std::string put(const char* name, const Bytes& bytes) { return folder.put(name, bytes); }
  // Optional, so that a test can first run without the variable and set it halfway through.
  // TearDown resets it before the base class cleans up.
  std::optional<ScopedEnv> log_init;
  ovtest::ShaderFolderScope folder;
  // An alias into folder, which is why it is declared after it.
  const std::string& root = folder.root;
};

TEST_F(ShaderFileDiskTest, LoadsFromTheShaderFolder) {
  put("Main", shdr::Write(shdr::MainLike(5)));
  ShaderFile f;
  ASSERT_TRUE(f.load("Main"));
  EXPECT_EQ(f.techniques.elms(), 5);
}

TEST_F(ShaderFileDiskTest, FailedLoadLogsWhatAFreshLookFinds) {
  Bytes bad = shdr::Write(shdr::MainLike(1));
  // Byte 4 follows the four magic bytes. With a wrong API the file still opens and reads normally,
  // so only its content makes the load fail.
  bad[4] = 7;  // API
  std::string bad_path = put("Bad", bad);
  std::string missing_path = root + "/Shader/Vulkan/Missing";
  ovtest::LogCapture log;
  ShaderFile f;
  EXPECT_FALSE(f.load("Missing"));
  EXPECT_EQ(log.taken().size(), 0u) << "only with OV_LOG_INIT";
  // The failure above was silent and the next ones are logged, so the variable must be looked up
  // at each failure and not once at startup.
  log_init.emplace("OV_LOG_INIT", "1");
  EXPECT_FALSE(f.load("Missing"));
  EXPECT_FALSE(f.load("Bad"));
  EXPECT_TRUE(log.has("ShaderFile.load(\"" + missing_path + "\") failed: opened=0 in_paks=0")) << log.text();
  // Here ok=1 describes the file as reopened for the log, not the shader load: the bytes are
  // readable and their number is known, though the header was refused.
  EXPECT_TRUE(log.has("ShaderFile.load(\"" + bad_path + "\") failed: opened=1 size=" + std::to_string(bad.size()) +
                      " ok=1 in_paks=0"))
      << log.text();
}

TEST_F(ShaderFileDiskTest, FailedLoadFromAPakNamesTheArchive) {
  Bytes bad = shdr::Write(shdr::MainLike(1));
  // Damages the magic, so the load fails even though the archive entry itself opens and has its
  // full size.
  bad[0] = 'X';
  pak_tool::Entry file;
  file.name = u"Packed";
  file.data = bad;
  pak_tool::Entry vulkan;
  vulkan.name = u"Vulkan";
  vulkan.children = {file};
  pak_tool::Entry shader;
  shader.name = u"Shader";
  shader.children = {vulkan};
  std::string pak_path = put("shaders.pak", pak_tool::WritePak({shader}, 6));
  ASSERT_TRUE(Paks.add(Str(pak_path.c_str())));
  Str folder_before = ShaderFolder;
  // The folder becomes a relative path that matches the tree inside the archive, so "Packed" is
  // looked up as Shader/Vulkan/Packed. It is global, so it is put back right after the load,
  // before any check.
  ShaderFolder = "Shader/Vulkan/";
  log_init.emplace("OV_LOG_INIT", "1");
  ovtest::LogCapture log;
  ShaderFile f;
  EXPECT_FALSE(f.load("Packed"));
  ShaderFolder = folder_before;
  // The archive set is global too; left in place, it would take part in the file lookups of later
  // tests.
  Paks.del();
  const std::string size = std::to_string(bad.size());
  EXPECT_TRUE(log.has("ShaderFile.load(\"Shader/Vulkan/Packed\") failed: opened=1 size=" + size + " ok=1 in_paks=1 pak=\"" +
                      pak_path + "\" data_size=" + size + " reopen=1"))
      << log.text();
}

TEST_F(ShaderFileDiskTest, CacheLoadsOnceAndNamesTheFileInTheTechniqueMessage) {
  put("Cached", shdr::Write(shdr::MainLike(3)));
  ShaderFile* a = ShaderFileCache().require(u"Cached");
  ShaderFile* b = ShaderFileCache().require(u"Cached");
  ASSERT_NE(a, nullptr);
  // Both calls must return the same object. Each require is paired with its own release at the
  // end.
  EXPECT_EQ(a, b);
  EXPECT_NE(a->getShader("Tech00002"), nullptr);
  // The death check runs in a child process, so this process keeps its two references and can
  // release them below. The expected text is a regular expression, hence the escaped brackets and
  // dot.
  EXPECT_DEATH(a->getShader("Tech9"),
               "Metal required shader technique missing: Cached / Tech9 \\(Technique not found in shader\\.\\)");
  ShaderFileCache().release(a);
  ShaderFileCache().release(b);
}

TEST_F(ShaderFileDiskTest, CacheEndsTheProgramOnAFileItCannotLoad) {
  EXPECT_DEATH(ShaderFileCache().require(u"Nowhere"), "Can't load Shader \"Nowhere\"");
}

TEST_F(ShaderFileDiskTest, LoadEndsTheProgramOnAContradiction) {
  put("One", shdr::Write(OneBuffer(64)));
  put("Two", shdr::Write(OneBuffer(128)));
  ShaderFile one, two;
  ASSERT_TRUE(one.load("One"));
  // read hands a contradiction back as text, but load ends the program with it. The size of
  // "Light" is 64 in the first file and 128 in the second.
  EXPECT_DEATH(two.load("Two"), "Shader Param \"Light\"\nfrom Shader File \"Two\"");
}

}  // namespace
