// Prepared stages against files laid out as the asset tool writes them: a
// real SPIR-V module (glslang) in the library container, its checksum, and
// .stage records, broken one way each for the fatal cases.
#include "engine/gpu/metal_program.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/base/text.h"
#include "engine/file/sha256.h"
#include "engine/gpu/metal_library.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/gpu/metal_stage_key.h"
#include "captured_log.h"
#include "gpu_fixture.h"
#include "tools/shaders/glsl_compile.h"

using namespace OV;
using ov_test::GpuTest;
using Bytes = std::vector<uint8_t>;

namespace {

using ov_test::Capture;
using ov_test::Logged;

int Known = 1;  // what the shader maps hand back for every name but "Missing"
// Compare gives nonzero for differing names, so "Missing" is the one name that returns null. The
// buffer, image and storage image maps all share this function, hence the same address for each
// kind.
void* Find(const Str8& name) { return Compare(name.text(), "Missing", true) ? &Known : nullptr; }

// Serialises through an in-memory file. The rewind is needed because writing leaves the position
// behind the last byte, where get would find nothing to read.
Bytes StageBytes(const MetalStageFile& s) {
  File f;
  f.openWriteMemBlocks(4096);
  MetalWriteStageFile(f, s);
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

// The container holds a single vertex entry, main_vs. Record names the same function, and the
// unknown-function case relies on main_ps not being here.
Bytes LibraryBytes(const std::vector<uint32_t>& spirv) {
  MetalLibraryFile lib;
  lib.entries.push_back({"main_vs", METAL_STAGE_VERTEX, spirv});
  File f;
  f.openWriteMemBlocks(4096);
  MetalWriteLibraryFile(f, lib);
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

MetalStageBindingRecord Binding(uint8_t kind, const char* name, int32_t slot = 0, int32_t size = 0) {
  MetalStageBindingRecord b;
  b.kind = kind;
  b.name = name;
  b.slot = slot;
  b.size = size;
  return b;
}

class StageTest : public GpuTest {
 protected:
  // Compiles the shader once for the whole suite, since the words don't change between tests. The
  // process id in the folder name keeps test processes running side by side out of each other's
  // files.
  static void SetUpTestSuite() {
    root_ = std::filesystem::temp_directory_path() / ("ov_stage_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "Shader/Metal");
    const std::string source = (root_ / "stage.vert").string();
    FILE* f = fopen(source.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("#version 450\nvoid main() { gl_Position = vec4(0.0); }\n", f);
    fclose(f);
    std::string error;
    ASSERT_TRUE(CompileGlsl(GlslTools(), source, "vert", {}, "", root_.string(), spirv_, error)) << error;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }
  // The library and its checksum are written afresh for each test, but .stage files stay until the
  // suite ends. Tests that use the default code text overwrite the same .stage file.
  void SetUp() override {
    GpuTest::SetUp();
    saved_path_ = DataPath();
    SetDataPath(root_.string().c_str());
    MetalShaderMaps = {Find, Find, Find};
    Write("Lib.metallib", LibraryBytes(spirv_));
    Write("Lib.sha256", Digest(LibraryBytes(spirv_)));
  }
  // Undoes SetUp in reverse, with the maps and data path put back before the base fixture tears
  // down.
  void TearDown() override {
    MetalShaderMaps = ShaderMapsSeam();
    SetDataPath(saved_path_);
    GpuTest::TearDown();
  }

 public:  // the damage of the broken-file cases uses these
  // The checksum file holds the raw 32 digest bytes, not hex text. The checksum cases depend on
  // that when they append a 33rd byte or flip a bit in byte 31.
  static Bytes Digest(const Bytes& b) {
    auto d = SHA256Mem(b.data(), int(b.size()));
    return Bytes(d.begin(), d.end());
  }
  void Write(const std::string& name, const Bytes& bytes) {
    FILE* f = fopen((root_ / "Shader/Metal" / name).c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // A valid record for the library written in SetUp; tests change single fields of it. The
  // distinct numbers let a load that mixes up two fields show.
  MetalStageFile Record(const char* library = "Lib") {
    MetalStageFile s;
    s.library = library;
    s.function = "main_vs";
    s.vertex_input_mask = 5;
    s.constant_mask = 3;
    s.value_a = 11;
    s.value_d = 44;
    s.tessellation_flags = 4;
    return s;
  }
  // Writes the record (or bytes) under the key of code, returns the key.
  std::string Place(const Bytes& bytes, const char* code = "stage code", uint8_t variant = 0) {
    // The key comes from the code text and variant, not from the bytes, so a damaged record is
    // still found under the name Load asks for. Load must pass the same empty word list and 0, or
    // the two keys part.
    std::string key = Str8(MetalStageKey(Code(code), {}, 0, variant)).text();
    Write(key + ".stage", bytes);
    return key;
  }
  // Views the text without its terminating zero and without copying, so the text has to outlive
  // the span; the callers pass literals.
  static std::span<const uint8_t> Code(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), strlen(text)};
  }
  void Load(MetalStage& stage, const char* code = "stage code", uint8_t variant = 0) {
    MetalLoadStage(stage, Code(code), {}, "Tech", 0, variant);
  }
  static std::filesystem::path root_;
  static std::vector<uint32_t> spirv_;
  Str saved_path_;
};
std::filesystem::path StageTest::root_;
std::vector<uint32_t> StageTest::spirv_;

TEST_F(StageTest, LoadsTheRecordResolvesItsBindingsAndLogsTheLoad) {
  MetalStageFile s = Record();
  s.bindings = {Binding(METAL_BIND_BUFFER, "Globals", 0, 64), Binding(METAL_BIND_IMAGE, "Col", 1),
                Binding(METAL_BIND_SAMPLER, "samplerpoint", 2), Binding(METAL_BIND_STORAGE_IMAGE, "Out", 0)};
  std::string key = Place(StageBytes(s));
  // Cleared after Place and captured just around Load. The whole capture is compared below, so any
  // extra line logged by the load fails the test.
  Logged.clear();
  LogCallback = &Capture;
  // The counter runs on across tests, so the check is on the difference.
  uint64_t loaded = MetalStagesLoaded;
  MetalStage stage;
  Load(stage);
  LogCallback = nullptr;
  EXPECT_EQ(Logged, "Metal loaded prepared shader: Tech key=" + key + " library=Lib frame=" +
                        std::to_string(MetalFrameNumber()) + "\n");
  EXPECT_EQ(MetalStagesLoaded, loaded + 1);
  ASSERT_NE(stage.function, VK_NULL_HANDLE);
  EXPECT_EQ(stage.stage_kind, METAL_STAGE_VERTEX);
  EXPECT_EQ(stage.vertex_input_mask, 5u);
  EXPECT_EQ(stage.constant_mask, 3u);
  EXPECT_EQ(stage.value_a, 11);
  EXPECT_EQ(stage.value_d, 44);
  EXPECT_EQ(stage.tessellation_flags, 4u);
  ASSERT_EQ(stage.bindings.size(), 4u);
  EXPECT_EQ(stage.bindings[0].buffer, &Known);
  EXPECT_EQ(stage.bindings[0].size, 64);
  EXPECT_EQ(stage.bindings[1].image, &Known);
  EXPECT_EQ(stage.bindings[2].sampler, 1);  // names compare case-insensitively
  EXPECT_EQ(stage.bindings[3].storage_image, &Known);
  // A binding that is not a sampler holds -1, because 0 is itself a valid sampler index.
  EXPECT_EQ(stage.bindings[0].sampler, -1);
}

TEST_F(StageTest, LibrariesNamedInAnotherCaseShareOneLoad) {
  // Different code texts give two keys and two records, whose library names differ in case alone.
  // On disk there is just Lib.metallib, so the second load has to end at the library the first one
  // opened.
  Place(StageBytes(Record("Lib")), "first");
  Place(StageBytes(Record("LIB")), "second");
  int before = MetalLibraryCount();
  MetalStage a, b;
  Load(a, "first");
  Load(b, "second");
  EXPECT_EQ(MetalLibraryCount(), before + 1);
  EXPECT_EQ(a.library, b.library);
  EXPECT_EQ(a.function, b.function);
}

TEST_F(StageTest, HundredTwentyEightBindingsLoad) {
  MetalStageFile s = Record();
  // 32 + 64 + 32 = 128, the largest count a record may have. The kinds are mixed because 33
  // samplers alone would already be fatal.
  for (int i = 0; i < 32; i++) s.bindings.push_back(Binding(METAL_BIND_SAMPLER, "SamplerLinearWrap", i));
  for (int i = 0; i < 64; i++) s.bindings.push_back(Binding(METAL_BIND_STORAGE_IMAGE, "Out", i));
  for (int i = 0; i < 32; i++) s.bindings.push_back(Binding(METAL_BIND_IMAGE, "Col", i));
  Place(StageBytes(s));
  MetalStage stage;
  Load(stage);
  EXPECT_EQ(stage.bindings.size(), 128u);
}

TEST_F(StageTest, TheMaterialTableMakesTheGpuArrayOnce) {
  MetalStageFile s = Record();
  // The size has to equal MetalMaterialSlots; a table of another size ends the program, as a case
  // further down shows.
  s.bindings = {Binding(METAL_BIND_MATERIAL_TABLE, "Materials", 0, int32_t(MetalMaterialSlots))};
  Place(StageBytes(s));
  MetalStage stage;
  Load(stage);
  EXPECT_NE(MetalMaterialTableLayout(), VK_NULL_HANDLE);
}

TEST_F(StageTest, SpecializationSetsTheFourBiasConstants) {
  MetalStage none;
  MetalSpecialization constants;
  // A stage that was never loaded has no function to specialise, so the call reports false instead
  // of filling the constants.
  EXPECT_FALSE(MetalSpecialize(none, 1, 2, 3, 4, constants));
  Place(StageBytes(Record()));
  MetalStage stage;
  Load(stage);
  ASSERT_TRUE(MetalSpecialize(stage, 0.5f, -1, 2, 8, constants));
  const VkSpecializationInfo* info = constants.get();
  ASSERT_EQ(info->mapEntryCount, 4u);
  ASSERT_EQ(info->dataSize, 16u);
  // The four floats lie packed behind one another: for i = 3 the id is 1027 and the offset 12, and
  // 12 + 4 reaches the data size of 16.
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(info->pMapEntries[i].constantID, 1024 + i);
    EXPECT_EQ(info->pMapEntries[i].offset, 4 * i);
    EXPECT_EQ(info->pMapEntries[i].size, 4u);
  }
  const float* v = static_cast<const float*>(info->pData);
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(v[3], 8.0f);
}

// Each case damages the files on disk and then loads the stage in a death test. That runs the load
// in a child process, so the fatal exit leaves this one alive for the next case. The expected
// message is matched as a regular expression, which is why literal parentheses in it are escaped.
TEST_F(StageTest, BrokenFilesEndTheProgramWithTheirMessage) {
  Bytes good = StageBytes(Record());
  Bytes library = LibraryBytes(spirv_);
  struct Case {
    const char* what;
    std::function<void(StageTest&)> damage;
    std::string message;
  };
  // Turns an edit of the record's fields into a damage step. The result is written by the normal
  // writer, so the file is well formed and just its content is wrong; cases that need malformed
  // bytes patch them and call Place themselves.
  auto record = [](std::function<void(MetalStageFile&)> edit) {
    return [edit](StageTest& t) {
      MetalStageFile s = t.Record();
      edit(s);
      t.Place(StageBytes(s));
    };
  };
  const std::string key = Str8(MetalStageKey(Code("stage code"), {}, 0, 0)).text();
  const Case cases[] = {
      {"no stage file", [](StageTest&) {}, "Metal prepared shader missing or incompatible: Tech key=" + key},
      {"version 3", [&](StageTest& t) { Bytes b = good; b[0] = 3; t.Place(b); },
       "Metal prepared shader missing or incompatible: Tech key=" + key + ". Rebuild packaged assets."},
      {"supported bit clear", record([](MetalStageFile& s) { s.supported = false; s.reason = "no geometry stage"; }),
       "Metal shader unsupported: Tech / no geometry stage"},
      {"129 bindings", record([](MetalStageFile& s) { s.bindings.resize(129, Binding(METAL_BIND_SAMPLER, "SamplerPoint")); }),
       "Metal shader binding metadata is invalid."},
      {"one extra byte", [&](StageTest& t) { Bytes b = good; b.push_back(0); t.Place(b); },
       "Metal shader metadata is incomplete."},
      {"another variant", record([](MetalStageFile& s) { s.variant = 1; }), "Metal shader metadata is incomplete."},
      {"binding kind 6", [&](StageTest& t) {
         MetalStageFile s = t.Record();
         s.bindings = {Binding(METAL_BIND_SAMPLER, "SamplerPoint")};
         Bytes b = StageBytes(s);
         // Counted back from the end: 4 + 4 + 1 + 3 + 4 + 4 = 20 bytes follow the name, the name
         // takes 1 + 12 for the twelve letters of SamplerPoint, and the kind byte comes before it,
         // so it lies 34 bytes from the end. Another name length or a change to the record's tail
         // moves it.
         size_t at = b.size() - 4 - 4 - 1 - 3 - 4 - 4 - (1 + 12) - 1;  // the binding's kind byte
         b[at] = 6;
         t.Place(b);
       }, "Metal shader binding kind is invalid."},
      {"SamplerMaximum", record([](MetalStageFile& s) { s.bindings = {Binding(METAL_BIND_SAMPLER, "SamplerMaximum")}; }),
       "Metal shader sampler is not implemented: SamplerMaximum"},
      {"unknown buffer", record([](MetalStageFile& s) { s.bindings = {Binding(METAL_BIND_BUFFER, "Missing")}; }),
       "Metal shader buffer missing: Missing"},
      {"unknown image", record([](MetalStageFile& s) { s.bindings = {Binding(METAL_BIND_IMAGE, "Missing")}; }),
       "Metal shader image missing: Missing"},
      {"unknown storage image", record([](MetalStageFile& s) { s.bindings = {Binding(METAL_BIND_STORAGE_IMAGE, "Missing")}; }),
       "Metal shader storage image missing: Missing"},
      {"33 samplers", record([](MetalStageFile& s) { s.bindings.resize(33, Binding(METAL_BIND_SAMPLER, "SamplerFont")); }),
       "Metal shader pipeline Tech: 33 of 32 samplers \\(maxPerStageDescriptorSamplers\\)"},
      {"material array of another size",
       record([](MetalStageFile& s) { s.bindings = {Binding(METAL_BIND_MATERIAL_TABLE, "Materials", 0, 32)}; }),
       "Metal material table layout differs between shader stages: main_vs"},
      {"no library", record([](MetalStageFile& s) { s.library = "Gone"; }), "Metal library missing: Gone"},
      {"33-byte checksum", [&](StageTest& t) {
         // The stage record must be good here, because the loader learns from it which library to
         // open.
         t.Place(good);
         Bytes d = Digest(library);
         // The first 32 bytes are still the right digest, so the length itself has to be checked.
         d.push_back(0);
         t.Write("Lib.sha256", d);
       }, "Metal library checksum mismatch: Lib"},
      {"one checksum byte differs", [&](StageTest& t) {
         t.Place(good);
         Bytes d = Digest(library);
         // Flips one bit in the last byte, which a comparison that stops short of 32 bytes would
         // miss.
         d[31] ^= 1;
         t.Write("Lib.sha256", d);
       }, "Metal library checksum mismatch: Lib"},
      {"not a library container", [&](StageTest& t) {
         t.Place(good);
         Bytes junk(64, 7);
         t.Write("Lib.metallib", junk);
         // The checksum is made to match the junk; otherwise the load would end at the checksum
         // and never reach the container check.
         t.Write("Lib.sha256", Digest(junk));
       }, "Metal library load failed: Lib / not a SPIR-V library container"},
      {"unknown function", record([](MetalStageFile& s) { s.function = "main_ps"; }),
       "Metal shader specialization failed: main_ps is not in Lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share one key, so the previous record has to go: the first case does no damage at all
    // and needs the file to be absent. The library and checksum are restored for the same reason,
    // as some cases replace them.
    std::filesystem::remove(root_ / "Shader/Metal" / (key + ".stage"));
    Write("Lib.metallib", library);
    Write("Lib.sha256", Digest(library));
    c.damage(*this);
    MetalStage stage;
    EXPECT_DEATH(Load(stage), c.message);
  }
}

}  // namespace
