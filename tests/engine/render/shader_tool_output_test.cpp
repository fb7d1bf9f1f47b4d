// The shader asset tool's own output read back: what its description says is
// what the loader finds, and every cut of the file fails cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/file/file.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "tests/tools/shaders/shader_fixture.h"

namespace ov_test {
namespace {

// Lets the asset tool build a shader file from a description, then reads the result with the
// engine's loader. SetUp keeps the bytes of "Main" and points the global shader folder at the
// tool's output, so one test can load by name and the other can read shortened copies from memory.
// Reading registers buffers, parameters and images globally, so the maps are emptied around each
// test.
class ShaderToolOutput : public ShaderFolder {
 protected:
  void SetUp() override {
    ShaderFolder::SetUp();
    OV::ShaderMapsDel();
    std::string error;
    ASSERT_TRUE(make(ColorDescription, error)) << error;
    main_ = read("out/Shader/Vulkan/Main");
    ASSERT_FALSE(main_.empty());
    saved_ = OV::ShaderFolder;
    OV::ShaderFolder = OV::Str((path("out") + "/Shader/Vulkan/").c_str());
  }
  void TearDown() override {
    OV::ShaderFolder = saved_;
    OV::ShaderMapsDel();
    ShaderFolder::TearDown();
  }
  std::vector<uint8_t> main_;
  OV::Str saved_;
};

TEST_F(ShaderToolOutput, LoadsAsItsDescriptionSays) {
  OV::ShaderFile f;
  ASSERT_TRUE(f.load("Main"));
  EXPECT_EQ(f.version, 1);

  OV::ShaderBuffer* frame = OV::GetShaderBuffer("Frame");
  EXPECT_EQ(frame->size, 80);
  EXPECT_EQ(frame->slot, 0);
  EXPECT_EQ(OV::GetShaderBuffer("Color")->slot, 7);
  EXPECT_EQ(OV::GetShaderBuffer("Lights")->slot, -1);
  EXPECT_EQ(OV::GetShaderParam("Time")->data, frame->cpu + 64);
  float mul[4];
  // Nothing has set the parameter yet, so these bytes are what loading alone put into the CPU
  // copy.
  memcpy(mul, OV::GetShaderParam("ColorMul")->data, 16);
  EXPECT_EQ(mul[3], 1.0f) << "the description's defaults";

  const OV::ShaderParam& light = *OV::GetShaderParam("Light");
  ASSERT_EQ(light.full_translation.elms(), 4);
  // Four floats lie packed on the CPU side, while each starts its own 16-byte row in the buffer:
  // element 2 goes from offset 8 to 32, where "Light[2]" is found below.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(light.full_translation[i].cpu_offset, 4 * i);
    EXPECT_EQ(light.full_translation[i].gpu_offset, 16 * i);
    EXPECT_EQ(light.full_translation[i].size, 4);
  }
  EXPECT_EQ(OV::FindShaderParam("Light[2]")->data, light.data + 32);

  EXPECT_NE(OV::FindShaderImage("Sky"), nullptr);
  EXPECT_NE(OV::FindShaderImage("Volume"), nullptr);
  EXPECT_NE(OV::FindShaderRWImage("Target"), nullptr);

  ASSERT_EQ(f.techniques.elms(), 2);
  EXPECT_STREQ(f.techniques[0].name.text(), "Draw") << "sorted by name";
  OV::Shader* set_color = f.getShader("Set Color");
  ASSERT_NE(set_color, nullptr);
  ASSERT_EQ(set_color->binding_pairs.elms(), 4);
  const int pairs[4] = {1, -2, 3, 4};
  for (int i = 0; i < 4; i++) EXPECT_EQ(set_color->binding_pairs[i], pairs[i]);
  EXPECT_GE(set_color->code[OV::ST_VS], 0);
  EXPECT_GE(set_color->code[OV::ST_PS], 0);
  // A stage the technique does not have is -1; indices of present stages start at 0.
  EXPECT_EQ(set_color->code[OV::ST_HS], -1);
  bool frame_used = false;
  // Compared by address: the technique must link to the very buffer registered under the name, not
  // to a copy.
  for (OV::ShaderBuffer* b : set_color->buffers) frame_used |= b == frame;
  EXPECT_TRUE(frame_used);

  ASSERT_EQ(f.computes.elms(), 1);
  ASSERT_NE(f.computes[0].state, nullptr);
  EXPECT_EQ(f.computes[0].state->binding_pairs[1], -7);
  EXPECT_EQ(f.computes[0].rw_image_links.elms, 1);
}

TEST_F(ShaderToolOutput, EveryCutOfTheFileFailsCleanly) {
  // Tries each length from 0 to one byte short of the whole. The maps are not emptied in between,
  // so what a failed read leaves registered must not upset the next one.
  for (size_t n = 0; n < main_.size(); n++) {
    OV::File in(main_.data(), int(n));
    OV::ShaderFile f;
    OV::Str fatal;
    EXPECT_FALSE(f.read(in, "Main", fatal)) << "cut at " << n;
    // A short file is an ordinary failure: read returns false and leaves the fatal message empty.
    EXPECT_FALSE(fatal.is()) << "cut at " << n;
  }
  // The full length must succeed, which shows that the failures above came from the cuts.
  OV::File in(main_.data(), int(main_.size()));
  OV::ShaderFile f;
  OV::Str fatal;
  EXPECT_TRUE(f.read(in, "Main", fatal));
}

}  // namespace
}  // namespace ov_test
