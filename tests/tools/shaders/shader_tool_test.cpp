// The asset tool end to end: what it writes is read back the way the engine
// reads it (SHDR, stage keys from the SHDR's own code bytes, .stage records,
// the library and its checksum).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "engine/file/sha256.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"
#include "tests/tools/shaders/shader_fixture.h"

namespace ov_test {
namespace {

using namespace OV;

// The key as text, which readStage turns into a file name. The last argument is 0 for every key
// made here, so two keys can differ only through code, words or clip.
std::string KeyOf(const std::vector<uint8_t>& code, const std::vector<uint32_t>& words, uint8_t clip) {
  return Str8(MetalStageKey(code, words, clip, 0)).text();
}

// shdr_ holds nothing until build() has run, so a test that looks into it builds first. A second
// build() replaces what the first one read.
class ShaderTool : public ShaderFolder {
 protected:
  // Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves only this function,
  // not the test that called it, so the tests check sizes again before they index into shdr_.
  void build() {
    std::string error;
    ASSERT_TRUE(make(ColorDescription, error)) << error;
    ASSERT_TRUE(ReadShdr(read("out/Shader/Vulkan/Main"), shdr_)) << "the SHDR file does not read back whole";
  }
  // False for an empty file as well as for a bad record: the emptiness test comes first in the
  // return, so the reader is never run on no bytes.
  bool readStage(const std::string& key, MetalStageFile& stage) {
    std::vector<uint8_t> bytes = read("out/Shader/Metal/" + key + ".stage");
    File f(bytes.data(), int(bytes.size()));
    return !bytes.empty() && MetalReadStageFile(f, 0, stage) == MetalStageRead::Ok;
  }
  // Names only, without the folder. The library and its checksum lie in the same folder, so the
  // extension decides. The iterator throws when the folder does not exist, so a build has to come
  // first.
  std::set<std::string> stageFiles() const {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(path("out/Shader/Metal")))
      if (e.path().extension() == ".stage") names.insert(e.path().filename().string());
    return names;
  }
  Shdr shdr_;
};

TEST_F(ShaderTool, ShdrHoldsTheDescriptionInTheEnginesLayout) {
  build();
  EXPECT_EQ(shdr_.api, 2);
  EXPECT_EQ(shdr_.version, 1u);
  ASSERT_EQ(shdr_.buffers.size(), 3u);
  EXPECT_EQ(shdr_.buffers[0].name, "Frame");
  EXPECT_EQ(shdr_.buffers[0].size, 80u);
  EXPECT_EQ(shdr_.buffers[0].slot, 0);
  // Slot 0 is a real slot, Frame's, so a buffer without one has to read back as -1.
  EXPECT_EQ(shdr_.buffers[2].slot, -1);

  const ShdrParam& mul = shdr_.buffers[1].params[0];
  EXPECT_EQ(mul.name, "ColorMul");
  EXPECT_EQ(mul.records, (std::vector<ShdrTranslation>{{0, 0, 16}}));
  std::vector<uint8_t> one(16);
  // The four bytes are 1.0f in little-endian order, copied to offsets 0, 4, 8 and 12. The length
  // is given because the literal starts with zero bytes.
  for (int i = 0; i < 4; i++) std::memcpy(&one[size_t(i) * 4], "\x00\x00\x80\x3f", 4);
  EXPECT_EQ(mul.defaults, one);
  const ShdrParam& add = shdr_.buffers[1].params[1];
  // Only the middle number differs from ColorMul's record: it moves on by the 16 bytes that
  // parameter takes.
  EXPECT_EQ(add.records, (std::vector<ShdrTranslation>{{0, 16, 16}}));
  // A parameter without defaults keeps an empty list, not sixteen zero bytes.
  EXPECT_TRUE(add.defaults.empty());

  // An array keeps element 0's records and the two strides.
  const ShdrParam& light = shdr_.buffers[2].params[0];
  EXPECT_EQ(light.elements, 4);
  // Three whole strides and then the last element's own 4 bytes: 3 * 16 + 4 = 52. The last element
  // is not padded, which would give 64.
  EXPECT_EQ(light.gpu_size, 52);
  EXPECT_EQ(light.gpu_stride, 16);
  EXPECT_EQ(light.cpu_stride, 4);
  EXPECT_EQ(light.records, (std::vector<ShdrTranslation>{{0, 0, 4}}));

  // The order matters: the image links checked in the next test are indices into this list.
  EXPECT_EQ(shdr_.images, (std::vector<std::string>{"Sky", "Volume"}));
  EXPECT_EQ(shdr_.rwimages, (std::vector<std::string>{"Target"}));
}

TEST_F(ShaderTool, TechniquesAreSortedAndPointAtTheirCodeAndLinks) {
  build();
  // Upper case sorts before lower case, as the engine's case-sensitive search expects.
  ASSERT_EQ(shdr_.techniques.size(), 2u);
  EXPECT_EQ(shdr_.techniques[0].name, "Draw");
  // The other tests rely on this place: techniques[1] is the one with words, techniques[0] the one
  // without.
  EXPECT_EQ(shdr_.techniques[1].name, "Set Color");
  // Both techniques use the same vertex and pixel code, and each code is stored once, so their
  // stages share index 0.
  ASSERT_EQ(shdr_.codes[METAL_STAGE_VERTEX].size(), 1u);
  ASSERT_EQ(shdr_.codes[METAL_STAGE_PIXEL].size(), 1u);
  ASSERT_EQ(shdr_.codes[METAL_STAGE_COMPUTE].size(), 1u);
  EXPECT_TRUE(shdr_.codes[METAL_STAGE_HULL].empty());

  const ShdrTechnique& set = shdr_.techniques[1];
  EXPECT_EQ(set.stages[0].code, 0u);
  EXPECT_EQ(set.stages[1].code, UINT32_MAX);  // no hull
  EXPECT_EQ(set.stages[2].code, UINT32_MAX);  // no domain
  EXPECT_EQ(set.stages[3].code, 0u);
  // A negative value keeps its two's complement bits in the unsigned word: -2 is stored as
  // 0xFFFFFFFE.
  EXPECT_EQ(set.words, (std::vector<uint32_t>{1, uint32_t(-2), 3, 4}));
  EXPECT_TRUE(shdr_.techniques[0].words.empty());
  EXPECT_EQ(set.cbuffers, (std::vector<uint16_t>{0, 1}));  // Frame (vertex), then Color (pixel)

  // The pixel stage links Color at slot 7, Sky at 0 and Volume at 1.
  const auto& buffers = shdr_.links[0].at(set.stages[3].buffers);
  // In each pair the slot comes first, then the index into shdr_.buffers, so {7, 1} puts
  // buffers[1] at slot 7. The lookup uses at(), so a link index out of range throws instead of
  // reading past the table.
  EXPECT_EQ(buffers, (std::vector<std::pair<uint8_t, uint16_t>>{{7, 1}}));
  const auto& images = shdr_.links[1].at(set.stages[3].images);
  EXPECT_EQ(images, (std::vector<std::pair<uint8_t, uint16_t>>{{0, 0}, {1, 1}}));
  // A stage without images still points at a valid entry of the table, one with no pairs in it.
  EXPECT_TRUE(shdr_.links[1].at(set.stages[0].images).empty());

  ASSERT_EQ(shdr_.computes.size(), 1u);
  const ShdrTechnique& blur = shdr_.computes[0];
  EXPECT_EQ(blur.name, "Blur");
  // The third link table is for storage images: slot 0 takes rwimages[0], which is Target.
  EXPECT_EQ(shdr_.links[2].at(blur.storage), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 0}}));
  EXPECT_EQ(blur.words, (std::vector<uint32_t>{7, uint32_t(-7)}));
}

TEST_F(ShaderTool, EveryStageIsFoundByTheKeyOfItsShdrCode) {
  build();
  const std::vector<uint8_t>& vs = shdr_.codes[METAL_STAGE_VERTEX][0];
  const std::vector<uint8_t>& ps = shdr_.codes[METAL_STAGE_PIXEL][0];
  const std::vector<uint8_t>& cs = shdr_.codes[METAL_STAGE_COMPUTE][0];
  // The empty list stands for Draw, whose technique has no words. The same code under other words
  // is another stage with another key.
  const std::vector<uint32_t> set_words = shdr_.techniques[1].words, none;
  // The pointers refer to vectors inside shdr_ and to the two locals above, so they hold only as
  // long as shdr_ is not read again.
  struct Case {
    const std::vector<uint8_t>* code;
    const std::vector<uint32_t>* words;
    uint8_t clip;
    const char* function;
  } cases[] = {
      {&vs, &set_words, 0, "color_vs"}, {&vs, &set_words, 1, "color_vs"}, {&ps, &set_words, 0, "color_ps"},
      {&ps, &set_words, 1, "color_ps"}, {&vs, &none, 0, "color_vs"},      {&ps, &none, 1, "color_ps"},
      {&cs, &shdr_.computes[0].words, 0, "blur_cs"},
  };
  for (const Case& c : cases) {
    // Every case fails on the same lines below, so the trace tells which one it was. to_string
    // prints clip as a number, where streaming a uint8_t would print a character.
    SCOPED_TRACE(std::string(c.function) + " clip " + std::to_string(c.clip));
    MetalStageFile stage;
    ASSERT_TRUE(readStage(KeyOf(*c.code, *c.words, c.clip), stage));
    EXPECT_EQ(std::string(Str8(stage.library).text()), "Main");
    EXPECT_EQ(std::string(stage.function.text()), c.function);
  }
  // Two techniques, two stages, two clips, one compute stage.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(path("out/Shader/Metal")))
    files += e.path().extension() == ".stage";
  // 2 * 2 * 2 + 1 = 9. The table above looks up seven of them, so the count covers the other two,
  // and it would fall short if two stages came to share a key.
  EXPECT_EQ(files, 9u);
}

TEST_F(ShaderTool, StageRecordsCarryTheModulesBindingsAndMasks) {
  build();
  MetalStageFile vs, ps, cs;
  // Empty words select Draw's stages. The compute stage is found only with Blur's own words, since
  // they are part of its key.
  ASSERT_TRUE(readStage(KeyOf(shdr_.codes[METAL_STAGE_VERTEX][0], {}, 0), vs));
  ASSERT_TRUE(readStage(KeyOf(shdr_.codes[METAL_STAGE_PIXEL][0], {}, 0), ps));
  ASSERT_TRUE(readStage(KeyOf(shdr_.codes[METAL_STAGE_COMPUTE][0], shdr_.computes[0].words, 0), cs));

  EXPECT_EQ(vs.vertex_input_mask, 0b101u);  // locations 0 and 2
  EXPECT_EQ(vs.constant_mask, 0u);
  ASSERT_EQ(vs.bindings.size(), 1u);
  EXPECT_EQ(vs.bindings[0].kind, METAL_BIND_BUFFER);
  // The same 80 bytes the SHDR file gives for Frame.
  EXPECT_EQ(vs.bindings[0].size, 80);

  EXPECT_EQ(ps.vertex_input_mask, 0u);
  // Bit n stands for constant 1024 + n, so 1024 sets bit 0 and 1026 sets bit 2.
  EXPECT_EQ(ps.constant_mask, 0b101u);  // bias constants 1024 and 1026
  struct Want {
    uint8_t kind;
    const char* name;
    int32_t slot, size;
    uint8_t cube, integer, volume;
  } want[] = {
      {METAL_BIND_BUFFER, "Color", 7, 32, 0, 0, 0},
      {METAL_BIND_IMAGE, "Sky", 0, 0, 1, 0, 0},
      {METAL_BIND_IMAGE, "Volume", 1, 0, 0, 1, 1},
      {METAL_BIND_SAMPLER, "SamplerPoint", 1, 0, 0, 0, 0},
      {METAL_BIND_MATERIAL_TABLE, "MaterialTextures", 0, 16, 0, 0, 0},  // its array length
  };
  // Fatal, because the loop indexes both lists by the same i. The order of the bindings is checked
  // along with their values.
  ASSERT_EQ(ps.bindings.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    SCOPED_TRACE(want[i].name);
    const MetalStageBindingRecord& b = ps.bindings[i];
    EXPECT_EQ(b.kind, want[i].kind);
    EXPECT_EQ(std::string(b.name.text()), want[i].name);
    EXPECT_EQ(b.slot, want[i].slot);
    EXPECT_EQ(b.size, want[i].size);
    EXPECT_EQ(b.cube, want[i].cube);
    EXPECT_EQ(b.integer, want[i].integer);
    EXPECT_EQ(b.volume, want[i].volume);
  }
  ASSERT_EQ(cs.bindings.size(), 2u);
  EXPECT_EQ(cs.bindings[1].kind, METAL_BIND_STORAGE_IMAGE);
}

TEST_F(ShaderTool, LibraryHoldsEachModuleAndItsChecksum) {
  build();
  const std::vector<uint8_t> bytes = read("out/Shader/Metal/Main.metallib");
  const std::vector<uint8_t> sum = read("out/Shader/Metal/Main.sha256");
  const auto digest = SHA256Mem(bytes.data(), int(bytes.size()));
  // The checksum file holds the digest's raw bytes, not hexadecimal text, and covers the whole
  // library file.
  EXPECT_EQ(sum, std::vector<uint8_t>(digest.begin(), digest.end()));

  MetalLibraryFile library;
  ASSERT_TRUE(MetalReadLibraryFile(bytes, library));
  // One entry for each module, however many stages use it: clip and words add .stage files, not
  // library entries.
  ASSERT_EQ(library.entries.size(), 3u);
  const MetalLibraryEntry* ps = library.find("color_ps");
  ASSERT_TRUE(ps);
  EXPECT_EQ(ps->stage, METAL_STAGE_PIXEL);
  // The library's module is the very code the SHDR file carries.
  const std::vector<uint8_t>& code = shdr_.codes[METAL_STAGE_PIXEL][0];
  // The library keeps 32-bit words and the SHDR file bytes. The sizes have to agree first, or
  // memcmp could read past the shorter one.
  ASSERT_EQ(ps->words.size() * 4, code.size());
  EXPECT_EQ(std::memcmp(ps->words.data(), code.data(), code.size()), 0);
  EXPECT_EQ(library.find("blur_cs")->stage, METAL_STAGE_COMPUTE);
  // Names are matched by case.
  EXPECT_FALSE(library.find("COLOR_PS"));
}

// A build writes its library's stage set afresh: the files of keys it no
// longer names go, and another library's stay.
TEST_F(ShaderTool, AChangedShaderGetsANewKeyAndItsOldStagesGo) {
  build();
  // Taken now, because the second build() replaces shdr_ and with it the old code bytes.
  const std::string before = KeyOf(shdr_.codes[METAL_STAGE_VERTEX][0], {}, 0);
  const size_t count = stageFiles().size();
  // A stage file that belongs to another library. What the second build must respect is this name
  // inside the record, as the file lies in the same folder as Main's.
  MetalStageFile other;
  other.library = "Other";
  other.function = "main";
  File f;
  f.openWriteMemBlocks(256);
  MetalWriteStageFile(f, other);
  // Writing left the position at the end, so without this readAll would find nothing to read.
  f.pos(0);
  Mems<uint8_t> bytes;
  f.readAll(bytes);
  // Built from a pointer range, since the record may hold zero bytes that would cut off a C
  // string.
  write("out/Shader/Metal/0123456789abcdef.stage", std::string(bytes.data(), bytes.data() + bytes.elms()));

  // Only the vertex source changes; the description stays the same. If the fixture's text no
  // longer held "1.0)", replace would throw rather than leave the shader as it was.
  write("color.vert", std::string(ColorVert).replace(std::string(ColorVert).find("1.0)"), 4, "2.0)"));
  build();
  const std::string after = KeyOf(shdr_.codes[METAL_STAGE_VERTEX][0], {}, 0);
  EXPECT_NE(before, after);
  MetalStageFile stage;
  EXPECT_TRUE(readStage(after, stage));
  EXPECT_FALSE(std::filesystem::exists(path("out/Shader/Metal/" + before + ".stage")));
  const std::set<std::string> files = stageFiles();
  // The changed shader gives as many stages as before: 9 new ones and the one file of Other make
  // 10. Old files left behind would raise the count.
  EXPECT_EQ(files.size(), count + 1) << "the new set and the other library's file";
  EXPECT_TRUE(files.count("0123456789abcdef.stage"));
}

TEST_F(ShaderTool, VersionZeroHasNoBindingPairs) {
  std::string text = ColorDescription;
  text.replace(text.find("version 1"), 9, "version 0");
  // Each pass erases one line from its indent through its newline: found at 100 with the newline
  // at 120, 21 characters go. The loop ends when no such line is left.
  for (size_t at; (at = text.find("  pairs")) != std::string::npos;) text.erase(at, text.find('\n', at) - at + 1);
  std::string error;
  ASSERT_TRUE(make(text, error)) << error;
  // Read into a local, as build() would compile the unedited description.
  Shdr shdr;
  ASSERT_TRUE(ReadShdr(read("out/Shader/Vulkan/Main"), shdr));
  EXPECT_EQ(shdr.version, 0u);
  EXPECT_EQ(shdr.techniques.size(), 2u);
}

TEST_F(ShaderTool, AFailedRunWritesNothingAndLeavesNoTemporaries) {
  std::string error;
  std::string text = ColorDescription;
  // The pixel stage has Volume at slot 1, so this description disagrees with the module it names.
  text.replace(text.find("texture 1 Volume"), 16, "texture 2 Volume");
  EXPECT_FALSE(make(text, error));
  // Not even the folder is made. This half has to run before the good build below, which creates
  // it.
  EXPECT_FALSE(std::filesystem::exists(path("out")));

  ASSERT_TRUE(make(ColorDescription, error)) << error;
  for (auto& e : std::filesystem::recursive_directory_iterator(path("out")))
    EXPECT_EQ(e.path().string().find("~new"), std::string::npos) << e.path();
}

TEST_F(ShaderTool, TheProgramSaysWhatItWroteOrWhyItFailed) {
  write("shaders.txt", ColorDescription);
  // The bad statement is on the third line, and the expected message counts lines from 1.
  write("bad.txt", "shader Broken\nbuffer Frame 80 0\n  parm ViewProj 0 64\n");
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {path("shaders.txt") + " " + path("out"), 0, "ov_shaders: wrote Main: 2 technique(s), 1 compute shader(s)"},
      {path("bad.txt") + " " + path("out"), 1, "bad.txt:3: unknown statement 'parm'"},
      {path("missing.txt") + " " + path("out"), 1, "missing.txt: cannot be read"},
      {"", 2, "usage: ov_shaders DESCRIPTION OUT_ROOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string log = path("run.log");
    // The order of the redirections matters: standard error joins the log only because standard
    // output already goes there.
    const int status = std::system((std::string(OV_SHADERS_PROGRAM) + " " + c.args + " > " + log + " 2>&1").c_str());
    // system() returns a wait status, not the exit code, so it is taken apart only after the
    // program is known to have exited by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    std::ifstream in(log);
    std::string said((std::istreambuf_iterator<char>(in)), {});
    // A search rather than a comparison, because the folder's path may stand before the file name
    // in a message.
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace ov_test
