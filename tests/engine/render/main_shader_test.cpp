// The main shader over the tool-made "Main" of engine/render/shaders: every
// technique of the file is bound by exactly the pointers getAll fills, the
// getters build the names they say, and deletion leaves only placeholders.
#include "engine/render/main_shader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/math/angle.h"
#include "engine/math/matrix.h"
#include "engine/render/display.h"
#include "engine/render/display_state.h"
#include "tools/shaders/shader_assets.h"

namespace {

using OV::MainShader;

// Runs with the working folder at a data root holding "Shader/Vulkan/Main".
class MainShaderTest : public ::testing::Test {
 protected:
  // The shader is found relative to the working folder, and both that folder and ShaderFolder
  // belong to the whole process, so they are saved here before a test changes them.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    saved_folder_ = OV::ShaderFolder;
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
  }
  // MainShader is a global, so del() keeps one test's bindings from reaching the next. The working
  // folder is restored before temp_ is removed, because the test may still be standing inside it.
  void TearDown() override {
    MainShader.del();
    std::filesystem::current_path(saved_);
    OV::ShaderFolder = saved_folder_;
    if (!temp_.empty()) std::filesystem::remove_all(temp_);
  }

  // A data root made by the tool from the engine's description with the
  // lines that start with one of drop removed.
  void useDescriptionWithout(std::initializer_list<std::string> drop) {
    const std::string source = std::string(OV_SOURCE_DIR) + "/engine/render/shaders/";
    char tmpl[] = "/tmp/ov_main_shader_XXXXXX";
    temp_ = mkdtemp(tmpl);
    for (const char* f : {"main.vert", "main.frag"}) std::filesystem::copy_file(source + f, temp_ + "/" + f);
    std::ifstream in(source + "main.txt");
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) {
      bool keep = true;
      // rfind with position 0 can match only at the start of the line, so indentation counts:
      // parameters need their two leading spaces in drop. It is a prefix match, so "  param
      // MtrlTexIdx" also removes a line for MtrlTexIdx2.
      for (const std::string& d : drop) keep &= line.rfind(d, 0) != 0;
      if (keep) text << line << "\n";
    }
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before ReadShaderDescription opens the file.
    std::ofstream(temp_ + "/main.txt") << text.str();
    OV::ShaderDescription desc;
    std::string error, summary;
    ASSERT_TRUE(OV::ReadShaderDescription(temp_ + "/main.txt", desc, error)) << error;
    ASSERT_TRUE(OV::MakeShaderAssets(desc, OV::GlslTools(), temp_ + "/out", summary, error)) << error;
    // From here on create() finds the reduced file. A caller that wants to delete temp_ has to
    // leave this folder first.
    std::filesystem::current_path(temp_ + "/out");
  }

  // Every bound pointer, as MainShaderPointers holds nothing else.
  static std::set<const void*> boundPointers() {
    // Checks the size only. The scan below reads the struct as one flat run of pointers, so a
    // member of another kind added to MainShaderPointers would be read as pointers too.
    static_assert(sizeof(OV::MainShaderPointers) % sizeof(void*) == 0);
    // The cast to the base first limits the scan to the pointer members and leaves out what
    // MainShader itself adds, such as path and file. Arrays of several dimensions simply appear as
    // consecutive slots.
    const auto* p = reinterpret_cast<void* const*>(static_cast<const OV::MainShaderPointers*>(&MainShader));
    return std::set<const void*>(p, p + sizeof(OV::MainShaderPointers) / sizeof(void*));
  }

  std::filesystem::path saved_;
  OV::Str saved_folder_;
  // Empty as long as no temporary folder exists; TearDown relies on this to decide whether there
  // is something to remove.
  std::string temp_;
};

TEST_F(MainShaderTest, GetAllBindsEveryTechniqueOfTheFileAndNothingElse) {
  MainShader.create();
  EXPECT_STREQ(OV::Str8(MainShader.path).text(), "Shader/Vulkan/");
  ASSERT_NE(MainShader.file, nullptr);
  const OV::ShaderFile& file = *MainShader.file;
  // A lower bound, since the loop below would also pass on a file with hardly any techniques in
  // it.
  EXPECT_GT(file.techniques.elms(), 1700);

  // getAll binds b = 0 of these; the file also has b = 1 for the getters.
  MainShader.getShdPoint(true);
  MainShader.getShdCone(true);
  // Taken after the two getters have run, because a set built earlier would lack what they bind.
  // It also holds parameters, images and null, which does no harm: it is only asked about the
  // addresses of techniques.
  std::set<const void*> bound = boundPointers();
  int missing = 0;
  for (const OV::Shader& s : file.techniques)
    if (!bound.count(&s)) {
      ADD_FAILURE() << s.name.text() << " is declared but not bound";
      // Stops after the eleventh failure, so that one broken group of techniques does not flood
      // the output with hundreds of lines.
      if (++missing > 10) break;
    }

  // Spot checks that each digit lands in its own index.
  struct Case {
    // The index is not always the digit in the name. ShdDir[5][1] is "ShdDir061", since that array
    // starts at one map, BlurY[1] is "BlurY6", and Sky[1][0][2][0][1][0][1] is "Sky01020101" with
    // a fixed leading 0. A change to the loops in getAll has to keep these mappings.
    OV::Shader* shader;
    const char* name;
  } cases[] = {
      {MainShader.Draw2D, "Draw2D"},
      {MainShader.Draw3DTex[2][1][0][1][1], "Draw3DTex21011"},
      {MainShader.EASU[1][2], "EASU101111"},
      {MainShader.RCAS[0][1], "RCAS010011"},
      {MainShader.EASUScreen[1], "EASUScreen111"},
      {MainShader.Font[1][0], "Font10"},
      {MainShader.Bloom[2][0][1][1][0][1][0][1], "Bloom20110101"},
      {MainShader.BloomToLum[1][0][1], "BloomToLum102"},
      {MainShader.BlurY[1], "BlurY6"},
      {MainShader.LinearizeDepth[1], "LinearizeDepth01"},
      {MainShader.Sky[1][0][2][0][1][0][1], "Sky01020101"},
      {MainShader.Sky[0][1][0][1][0][1][0], "Sky00101010"},
      {MainShader.ShdBlur[1][0][3], "ShdBlur101012"},
      {MainShader.ShdDir[5][1], "ShdDir061"},
      {MainShader.DrawLightCone[2][1][0][1], "DrawLightCone201010"},
      {MainShader.ApplyLight[6][1][0][0][1], "ApplyLight601001"},
      {MainShader.Particle[8][2][1][0][1], "Particle821101"},
      {MainShader.Particle[1][1][2][1][1], "Particle112110"},
      {MainShader.ParticleFlat[1], "Particle000001"},
      {MainShader.ParticleI[2][1][0], "ParticleI210"},
      {MainShader.DrawTexCubicPlusF[1][0][1], "DrawTexCubicPlusF1011"},
      {MainShader.Fog0, "Fog0"},
      {MainShader.Fade[1][0][1], "Fade101"},
      {MainShader.Fade[0][1][1], "Fade011"},
      {MainShader.DrawA, "DrawA"},
      {MainShader.BlurTint, "BlurTint"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.shader, nullptr) << c.name;
    EXPECT_STREQ(c.shader->name.text(), c.name);
  }
  EXPECT_EQ(MainShader.Particle[1][0][0][0][0], MainShader.Particle[1][0][0][0][1]) << "one technique, two slots";
  EXPECT_EQ(MainShader.TemporalDepthRange, nullptr) << "the file has no compute shader";

  // Parameters and buffers: the file's entries, not the placeholders.
  EXPECT_EQ(MainShader.Coords, OV::FindShaderParam("Coords"));
  EXPECT_EQ(MainShader.Color[1], OV::FindShaderParam("Color[1]"));
  EXPECT_EQ(MainShader.ShdStep[4], OV::FindShaderParam("ShdStep[4]"));
  // Array elements are bound one by one but lie back to back in the CPU copy, so the second matrix
  // starts right where the first one ends.
  EXPECT_EQ(MainShader.ShdMatrix4[0]->data + 64, MainShader.ShdMatrix4[1]->data);
  EXPECT_EQ(MainShader.ShdDual, OV::FindShaderParam("ShdDual"));
  EXPECT_EQ(MainShader.TesselationDisplace, OV::FindShaderParam("TesselationDisplace"));
  EXPECT_EQ(MainShader.ObjMatrixBuffer, OV::FindShaderBuffer("ObjMatrix"));
  EXPECT_EQ(MainShader.FurVelBuffer->size, 4096);
  // gpu_size belongs to the single parameter and size to the whole buffer: FurVel takes 3072 while
  // its buffer has 4096.
  EXPECT_EQ(MainShader.ViewMatrix->gpu_size, 12288);
  EXPECT_EQ(MainShader.FurVel->gpu_size, 3072);
  EXPECT_EQ(MainShader.Env, OV::FindShaderImage("Env"));
  EXPECT_NE(MainShader.ShdMap[2], nullptr);
  EXPECT_TRUE(MainShader.bindMaterialTextureIndex());
  EXPECT_EQ(MainShader.MtrlTexIdx2, OV::FindShaderParam("MtrlTexIdx2"));
}

TEST_F(MainShaderTest, DisplayStateAcceptsTheSizesOfMain) {
  MainShader.create();
  OV::DisplayState state;
  state.create();  // ends the program on an unexpected size
  // The display state points straight into the parameter's data, so what is written through
  // viewMatrix needs no further copy to reach the parameter.
  EXPECT_EQ(state.viewMatrix, MainShader.ViewMatrix->data);
  for (const OV::ShaderBufferSlot& slot : OV::ShaderBufferSlots)
    EXPECT_EQ(OV::GetShaderBuffer(slot.name)->slot, slot.slot) << slot.name;
}

TEST_F(MainShaderTest, OnlyTheTwoDimensionalTechniquesHaveStageCode) {
  MainShader.create();
  // The complete list of techniques with code: 13 names here, 12 from the three bases with two
  // digits and 8 variants of Fade. The loop below checks both directions, so giving another
  // technique stage code means adding its name here.
  std::set<std::string> staged = {"Draw2D", "Draw2DCol", "Draw2DTex", "Draw2DTexC", "Draw2DTexCol", "SetCol", "DrawC", "DrawA",
                                  "BlurX4", "BlurY4", "BlurX6", "BlurY6", "BlurTint"};
  for (const char* base : {"Font", "FontSP", "Draw"})
    for (const char* d : {"00", "01", "10", "11"}) staged.insert(std::string(base) + d);
  for (const char* d : {"000", "001", "010", "011", "100", "101", "110", "111"}) staged.insert(std::string("Fade") + d);
  for (const OV::Shader& s : MainShader.file->techniques) {
    const bool has = staged.count(s.name.text()) > 0;
    // A negative entry means that the stage has no code. Both stages are compared with the same
    // flag, so a technique with only one of them fails.
    EXPECT_EQ(s.code[OV::ST_VS] >= 0, has) << s.name.text();
    EXPECT_EQ(s.code[OV::ST_PS] >= 0, has) << s.name.text();
  }
}

// The getters turn their arguments into digits, and the same flag can give different ones: a first
// argument of true becomes 2 in "BloomDS20" but 1 in "BloomLumDS10". getShdDir takes the map
// number as it is, so 4 gives "ShdDir041", unlike the ShdDir array, whose index is one lower.
TEST_F(MainShaderTest, GettersBuildTheirNames) {
  MainShader.create();
  struct Case {
    OV::Shader* shader;
    const char* name;
  } cases[] = {
      {MainShader.getBloomDS(true, false), "BloomDS20"},
      {MainShader.getBloomDS(false, true), "BloomDS01"},
      {MainShader.getBloomLumDS(true, false), "BloomLumDS10"},
      {MainShader.getShdDir(4, true, false), "ShdDir041"},
      {MainShader.getShdPoint(true), "ShdPoint1"},
      {MainShader.getShdCone(false), "ShdCone0"},
      {MainShader.getAtmosphere(0, true, false), "Atmosphere0100"},
      {MainShader.getAtmosphere(0, false, true), "Atmosphere0010"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.shader, nullptr) << c.name;
    EXPECT_STREQ(c.shader->name.text(), c.name);
  }
}

TEST_F(MainShaderTest, PlaceholdersTakeWritesBeforeCreateAndAfterDel) {
  // Run once before create() and once after del(), so both states have to be the same. Parameters
  // and the Env image fall back to placeholders that can be used without a null test, while
  // techniques, the shadow maps and the lazily bound groups are null and need one.
  auto check = [] {
    EXPECT_EQ(MainShader.file, nullptr);
    EXPECT_EQ(MainShader.ViewMatrix, &MainShader.placeholderParam);
    EXPECT_EQ(MainShader.Color[0], &MainShader.placeholderParam);
    EXPECT_EQ(MainShader.ShdDual, &MainShader.placeholderParam);
    EXPECT_EQ(MainShader.Env, &MainShader.placeholderImage);
    EXPECT_EQ(MainShader.Draw2D, nullptr);
    EXPECT_EQ(MainShader.ShdMap[0], nullptr);
    EXPECT_EQ(MainShader.MtrlTexIdx, nullptr) << "lazily bound groups are cleared";
    EXPECT_EQ(MainShader.DrawTexCubicPlus[0], nullptr);
    // 64 bytes cover a whole 4x4 float matrix, the largest of the three writes below, so a write
    // that did get through would show up in the comparison.
    uint8_t before[64];
    memcpy(before, MainShader.placeholderParam.data, sizeof(before));
    MainShader.ViewMatrix->set(OV::Matrix4());
    MainShader.Coords->set(OV::Vec4(1, 2, 3, 4));
    MainShader.ShdDual->set(0.0f);
    EXPECT_EQ(memcmp(before, MainShader.placeholderParam.data, sizeof(before)), 0)
        << "a parameter without GPU bytes takes no write";
  };
  check();
  MainShader.create();
  EXPECT_NE(MainShader.ViewMatrix, &MainShader.placeholderParam);
  EXPECT_NE(MainShader.MtrlTexIdx, nullptr);
  MainShader.del();
  check();
  EXPECT_EQ(OV::FindShaderParam("Coords"), nullptr) << "the maps are emptied";
  MainShader.create();
  EXPECT_EQ(MainShader.Coords, OV::FindShaderParam("Coords")) << "a second creation binds again";
  EXPECT_NE(MainShader.DrawTexCubicPlusF[1][1][1], nullptr);
  EXPECT_NE(MainShader.MtrlTexIdx, nullptr);
}

TEST_F(MainShaderTest, LazyGroupsBindOnce) {
  MainShader.create();
  OV::Shader* first = MainShader.DrawTexCubicPlusF[0][1][0];
  // Clearing a variant other than the first serves as a probe: a second lookup would fill it
  // again, and the test would see that.
  MainShader.DrawTexCubicPlusF[0][1][0] = nullptr;
  MainShader.loadDrawTexCubicPlus();
  // The consequence for callers is that a group counts as bound or unbound as a whole; a single
  // cleared slot is not repaired by loading again.
  EXPECT_EQ(MainShader.DrawTexCubicPlusF[0][1][0], nullptr) << "variant 0 is bound, so nothing is looked up again";
  MainShader.DrawTexCubicPlusF[0][1][0] = first;
}

TEST_F(MainShaderTest, OptionalNamesMayBeMissing) {
  // Each entry is a line prefix. Images and techniques start in the first column, parameters are
  // indented by two spaces.
  useDescriptionWithout({"image ShdMap2", "  param ShdDual", "  param MtrlTexIdx", "  param TesselationDisplace",
                         "techniques ParticleI"});
  MainShader.create();
  EXPECT_EQ(MainShader.ShdMap[2], nullptr);
  EXPECT_EQ(MainShader.ShdDual, &MainShader.placeholderParam);
  EXPECT_EQ(MainShader.TesselationDisplace, &MainShader.placeholderParam);
  // False tells the caller that the index parameters are absent; with the full file the same call
  // returns true.
  EXPECT_FALSE(MainShader.bindMaterialTextureIndex());
  EXPECT_EQ(MainShader.ParticleI[1][0][1], nullptr);
  // Only a recognisable non-null address, taken from the variable itself. It is stored and
  // compared but does not point at an image, so nothing on this path may read through it.
  OV::Image* fake = reinterpret_cast<OV::Image*>(&fake);
  // ShdMap[2] is null here, so the call has to cope with the missing map and still set ShdMap[0].
  MainShader.setShadowMaps(fake, nullptr);
  EXPECT_EQ(MainShader.ShdMap[0]->get(), fake);
}

TEST_F(MainShaderTest, MissingRequiredNamesEndTheProgram) {
  struct Case {
    const char* drop;
    const char* message;
  } cases[] = {
      {"  param Coords", "Shader Param \"Coords\" not found."},
      {"techniques Fog0", "Metal required shader technique missing: "},
      {"  param FurVel", "Shader Param \"FurVel\" not found."},
  };
  for (const Case& c : cases) {
    useDescriptionWithout({c.drop});
    // The death check runs create() in a child process, so MainShader stays unbound in this one
    // and the loop can go on with the next case. The message is matched as a regular expression
    // against the child's error output.
    EXPECT_DEATH(MainShader.create(), c.message) << c.drop;
    // Leaves the temporary folder before it is deleted, so that the next pass starts from a
    // working folder that exists.
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
    std::filesystem::remove_all(temp_);
    // Tells TearDown that this folder is already gone.
    temp_.clear();
  }
  char tmpl[] = "/tmp/ov_main_shader_XXXXXX";
  temp_ = mkdtemp(tmpl);
  // The folder is empty, so this reaches the failure to load the file at all, where the cases
  // above load a file that lacks one name.
  std::filesystem::current_path(temp_);
  EXPECT_DEATH(MainShader.create(), "Can't load Shader \"Main\"");
}

}  // namespace

namespace {

class MainShaderDisplayValues : public MainShaderTest {};

// Reads the CPU copy of a parameter, where set() leaves its value; memcpy avoids assumptions about
// the type and alignment behind data. For a vector this is the x component.
float First(const OV::ShaderParam* p) {
  float v;
  std::memcpy(&v, p->data, sizeof v);
  return v;
}
OV::Vec Vec3(const OV::ShaderParam* p) {
  OV::Vec v;
  std::memcpy(&v, p->data, sizeof v);
  return v;
}

TEST_F(MainShaderDisplayValues, CreationWritesTheDisplaysCurrentValues) {
  OV::DisplayClass& d = OV::D;
  std::vector<std::pair<float*, float>> saved;  // put back for the other tests of this program
  // Remembers the address and the old value, then writes the field directly. Nothing goes to the
  // shader at this point, so the values checked below can only have got there through
  // MainShader.create().
  auto put = [&](float& at, float v) {
    saved.emplace_back(&at, at);
    at = v;
  };
  auto putVec = [&](OV::Vec& at, OV::Vec v) {
    put(at.x, v.x);
    put(at.y, v.y);
    put(at.z, v.z);
  };
  put(d.ambientContrast, 1.5f);
  put(d.ambientMin, 0.3f);
  put(d.ambientRange, 0.5f);
  putVec(d.ambientColor, OV::Vec(0.5f, 0.25f, 0.125f));
  putVec(d.nightShadeColor, OV::Vec(0.2f, 0.4f, 0.8f));
  put(d.contrast, 1.25f);
  put(d.saturation, 0.75f);
  put(d.filmGrain, 0.1f);
  put(d.bloomExp, 3);
  put(d.hdrBrightness, 0.2f);
  put(d.hdrExp, 0.5f);
  put(d.hdrIntensity, 2);
  put(d.hdrMaxDark, 0.25f);
  put(d.hdrMaxBright, 4);
  put(d.tesselationDensity, 30);
  putVec(d.envColor, OV::Vec(0.5f, 0.5f, 1));
  putVec(d.envColorAdd, OV::Vec(0.1f, 0, 0));
  MainShader.create();
  const OV::MainShaderClass& m = MainShader;
  struct Case {
    const char* name;
    const OV::ShaderParam* param;
    float value;
  };
  // Some parameters are derived from the display's values: AmbientContrast2 is 2 * 1.5 = 3,
  // AmbientRangeInvSqr2 is 2 / (0.5 * 0.5) = 8, and the x of Contrast is 2 * 1.25 = 2.5. The
  // others arrive unchanged.
  const Case cases[] = {
      {"AmbientContrast2", m.AmbientContrast2, 3}, {"AmbientMin", m.AmbientMin, 0.3f},
      {"AmbientRangeInvSqr2", m.AmbientRangeInvSqr2, 8}, {"HdrBrightness", m.HdrBrightness, 0.2f},
      {"HdrExp", m.HdrExp, 0.5f}, {"HdrIntensity", m.HdrIntensity, 2},
      {"HdrMaxDark", m.HdrMaxDark, 0.25f}, {"HdrMaxBright", m.HdrMaxBright, 4},
      {"TesselationDensity", m.TesselationDensity, 30}, {"Saturation", m.Saturation, 0.75f},
      {"FilmGrain", m.FilmGrain, 0.1f}, {"BloomExp", m.BloomExp, 3},
      {"Contrast", m.Contrast, 2.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(First(c.param), c.value) << c.name;
  EXPECT_FLOAT_EQ(Vec3(m.Contrast).y, -1.25f);
  EXPECT_FLOAT_EQ(Vec3(m.Contrast).z, 0.5f / OV::TanToSin(1.25f));
  EXPECT_EQ(Vec3(m.AmbientColor), d.ambientColor);
  EXPECT_EQ(Vec3(m.NightShadeColor), d.nightShadeColor);
  // The night shade adds where the ambient colour leaves room: 1 - 0.5.
  EXPECT_FLOAT_EQ(Vec3(m.AmbientNSColor).z, 0.125f + 0.8f * 0.5f);
  EXPECT_EQ(Vec3(m.EnvColor), d.envColor);
  EXPECT_EQ(Vec3(m.EnvColorAdd), d.envColorAdd);
  // Restores in the order of saving, so each field may be put only once: a second put would have
  // saved the test's value and written it back last. The checks above are all EXPECT, which do not
  // return early, so a failed one still gets here.
  for (auto& [at, old] : saved) *at = old;
}

}  // namespace
