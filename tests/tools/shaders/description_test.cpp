// Bad input: every broken description or module fails with the file and line
// of the statement at fault, and nothing is written.
#include <gtest/gtest.h>

#include "tests/tools/shaders/shader_fixture.h"

namespace ov_test {
namespace {

using namespace OV;

// Feeds the shader tool input with one thing wrong at a time and checks the message, then checks
// two pieces of the parser directly. Each broken case starts from the working description and
// modules of the fixture, replaces one piece of text, and runs the whole tool in a new folder. The
// expected line numbers count lines of ColorDescription after the replacement, so adding or moving
// a line there shifts the numbers here. The remaining tests need no files: they call
// ParseShaderDescription and ShaderFullTranslation on values built in memory.
class ShaderToolInput : public ShaderFolder {};

// The array cases follow from Light, whose 4 elements lie 16 bytes apart in the buffer and 4 apart
// on the cpu side. A fifth element would take buffer bytes 64 to 68, past the 64 of Lights. When
// the cpu size stays 16, the fifth also takes cpu bytes 16 to 20, and that is the error expected
// first.
TEST_F(ShaderToolInput, ErrorsNameTheFileAndLineAtFault) {
  struct Case {
    const char* file;  // "" for the description
    const char* find;
    const char* replace;
    // A part of the message is enough, since it is searched for within the whole error. Some cases
    // leave out the file and line for that reason.
    const char* error;
  } cases[] = {
      {"", "color.vert", "nope.vert", "shaders.txt:15: module color_vs (nope.vert) does not compile"},
      {"color.vert", "void main", "garbage; void main", "shaders.txt:15: module color_vs (color.vert) does not compile"},
      {"", "cbuffer 7 Color", "cbuffer 7 Colour", "shaders.txt:18: unknown name 'Colour'"},
      {"", "cbuffer 7 Color", "cbuffer 16 Color", "shaders.txt:18: slot 16 is not 0..15"},
      {"", "texture 1 Volume", "texture 2 Volume",
       "shaders.txt:20: module color_ps: texture Volume (set 1, binding 34): not declared in color.frag"},
      {"", "  texture 0 Sky\n", "",
       "shaders.txt:17: module color_ps (color.frag): 'Sky' at set 1, binding 32 is not in the description"},
      {"", "sampler 1 SamplerPoint", "sampler 1 SamplerMaximum", "shaders.txt:21: unknown name 'SamplerMaximum'"},
      {"", "texture 0 Sky", "texture 0 Volume\n  texture 1 Sky", "shaders.txt:21: slot 1 is bound twice"},
      {"", "cbuffer 7 Color", "cbuffer 7 Color\n  storage 0 Target",
       "shaders.txt:19: storage images are bound by compute modules only"},
      {"", "cbuffer 7 Color", "cbuffer 7 Color\n  storagebuffer 0 Out",
       "shaders.txt:19: storage buffers are bound by compute modules only"},
      {"", "  vertex color_vs", "  vertex color_vs\n  unsupported no reason",
       "shaders.txt:28: unsupported follows a compute shader"},
      {"color.vert", "set = 0, binding = 0", "set = 1, binding = 0",
       "shaders.txt:16: module color_vs: cbuffer Frame (set 0, binding 0): not declared in color.vert"},
      {"color.vert", "vec4 Time; }", "vec4 Time; vec4 Extra; }",
       "shaders.txt:16: module color_vs: cbuffer Frame (set 0, binding 0): the module's block is 96 bytes, buffer Frame 80"},
      {"color.vert", "mat4 ViewProj; vec4 Time;", "vec4 Time; mat4 ViewProj;",
       "member Time is at offset 0 in the module, 64 in the description"},
      {"color.vert", "uniform Frame", "uniform Frames", "the module names it 'Frames', the description 'Frame'"},
      {"blur.comp", "uniform Frame", "buffer Frame",
       "shaders.txt:24: module blur_cs: cbuffer Frame (set 0, binding 0): the module declares a storage buffer"},
      {"color.frag", "set = 2, binding = 0", "set = 2, binding = 1",
       "shaders.txt:22: module color_ps: material MaterialTextures (set 2, binding 0): not declared in color.frag"},
      {"color.frag", "constant_id = 1024", "constant_id = 5",
       "shaders.txt:17: module color_ps (color.frag): specialization constant 5 is not a float bias constant"},
      {"", "version 1", "version 0", "shaders.txt:26: binding pairs need version 1"},
      {"", "version 1", "version 2", "shaders.txt:2: version is 0 or 1"},
      {"", "pairs 7 -7", "pairs 7", "shaders.txt:35: pairs A B [A B...]"},
      {"", "  vertex color_vs", "  vertex color_ps", "shaders.txt:27: module color_ps is not a vertex module"},
      {"", "kernel blur_cs", "kernel blur", "shaders.txt:34: unknown module 'blur'"},
      {"", "technique Draw", "technique \"Set Color\"", "shaders.txt:30: technique Set Color is declared twice"},
      {"", "technique \"Set Color\"", "technique \"Set Color", "shaders.txt:26: unterminated quoted name"},
      {"", "default float 1 1 1 1", "default float 1 1 1",
       "shaders.txt:7: param ColorMul: defaults are 12 bytes, not its gpu size 16"},
      {"", "param ColorAdd 16 16", "param ColorAdd 24 16", "shaders.txt:9: param ColorAdd: a record leaves buffer Color"},
      {"", "param Time 64 16", "param ViewProj 64 16", "shaders.txt:5: param ViewProj is declared twice"},
      {"", "param Light 0 16 52 4 16 4", "param Light 0 20 52 5 16 4",
       "shaders.txt:11: param Light: a record leaves buffer Lights"},
      {"", "param Light 0 16 52 4 16 4", "param Light 0 16 52 5 16 4", "shaders.txt:11: param Light: a record leaves its cpu size"},
      {"", "param Light 0 16 52 4 16 4", "param Light 0 16 52 4 16 4\n    map 0 4 4",
       "shaders.txt:11: param Light: the first map record must start at its offset"},
      {"", "buffer Lights 64 -1", "buffer Lights 64 16", "shaders.txt:10: buffer slot 16 is not -1 or 0..15"},
      {"", "buffer Lights 64 -1", "buffer Lights 6x4 -1", "shaders.txt:10: bad buffer size '6x4'"},
      {"", "shader Main\n", "", "no shader statement names the file"},
      {"", "compute Blur", "techniques Sky 2..1\ncompute Blur", "shaders.txt:33: bad digits '2..1'"},
      {"", "compute Blur", "techniques Sky b|1\ncompute Blur", "shaders.txt:33: bad digits 'b|1'"},
      {"", "compute Blur", "techniques Sky 0 x\ncompute Blur", "shaders.txt:33: bad digits 'x'"},
      {"", "compute Blur", "techniques Draw\ncompute Blur", "shaders.txt:33: technique Draw is declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.find + " -> " + c.replace);
    // Each case gets its own folder, so a module changed by one case cannot reach the next, and
    // the check that out does not exist is not upset by earlier runs.
    SetUp();  // fresh modules
    // When a module is the broken file, the description stays as it is. Otherwise text is filled
    // from the edited source below.
    std::string text = *c.file ? std::string(ColorDescription) : "";
    // A file name other than color.vert and color.frag selects BlurComp, so a case for a further
    // module needs a branch here.
    std::string source = *c.file ? std::string(std::string(c.file) == "color.vert"   ? ColorVert
                                               : std::string(c.file) == "color.frag" ? ColorFrag
                                                                                     : BlurComp)
                                 : std::string(ColorDescription);
    // Without this check a search text that no longer matches would leave the input valid, and the
    // case would fail for a misleading reason.
    const size_t at = source.find(c.find);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, std::strlen(c.find), c.replace);
    if (*c.file) write(c.file, source);
    else text = source;
    std::string error;
    EXPECT_FALSE(make(text, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A failed run must not even create the output folder, whether the fault is in the description
    // or shows up only when a module is compiled.
    EXPECT_FALSE(std::filesystem::exists(path("out")));
    TearDown();
  }
}

TEST_F(ShaderToolInput, TechniqueFamiliesExpandEveryCombinationWithoutStages) {
  ShaderDescription desc;
  std::string error;
  ASSERT_TRUE(ParseShaderDescription("t.txt", "shader Main\ntechniques Fog0\ntechniques Blur 4|12 b\ntechniques L 1..3 0\n",
                                     desc, error))
      << error;
  std::vector<std::string> names;
  for (const ShaderTechniqueDesc& t : desc.techniques) {
    names.push_back(t.name);
    // Family members carry no modules, so both stage indices stay at -1 and the flag tells them
    // from ordinary techniques.
    EXPECT_TRUE(t.stageless);
    EXPECT_EQ(t.vertex, -1);
    EXPECT_EQ(t.pixel, -1);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Fog0", "Blur40", "Blur41", "Blur120", "Blur121", "L10", "L20", "L30"}));
  ASSERT_FALSE(ParseShaderDescription("t.txt", "shader Main\ntechnique Lone\n", desc, error))
      << "a technique of its own still needs a module";
  EXPECT_NE(error.find("Lone has no module"), std::string::npos) << error;
}

// Records are given as cpu offset, gpu offset and size for element zero. Element i adds i times
// each stride, so element 3 lands at cpu 12 and gpu 48.
TEST_F(ShaderToolInput, ArrayTranslationExpandsFromElementZero) {
  ShaderParamDesc p;
  p.elements = 4;
  p.gpu_stride = 16;
  p.cpu_stride = 4;
  p.records = {{0, 0, 4}};
  EXPECT_EQ(ShaderFullTranslation(p),
            (std::vector<ShaderTranslation>{{0, 0, 4}, {4, 16, 4}, {8, 32, 4}, {12, 48, 4}}));
  // An element count of 0 means the parameter is not an array, and its one record is kept without
  // being repeated.
  p.elements = 0;
  EXPECT_EQ(ShaderFullTranslation(p).size(), 1u);
}

}  // namespace
}  // namespace ov_test
