// The global-illumination resources: their defaults and their release at
// renderer deletion, with and without the main shader loaded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/image/image.h"
#include "engine/image/image_type.h"
#include "engine/render/global_illumination.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "tests/engine/render/shader_folder.h"
#include "tools/shaders/glsl_compile.h"
#include "tools/shaders/shader_assets.h"
#include "tools/shaders/shader_description.h"

using namespace OV;

namespace {

// Checks one process-wide record, GlobalIllumination: first the values it starts with, then what
// del() leaves behind. One deletion test runs while MainShader.file is null and looks at the
// record's own flags and arrays. The other writes a small shader description, builds it into a
// temporary folder, loads it as the main shader file and then looks up images and parameters by
// name, reading parameter bytes back through Value. Both use the same globals, so each has to
// leave MainShader.file null.
Vec4 Value(const ShaderParam* p) {
  Vec4 v(0, 0, 0, 0);
  memcpy(&v, p->data, sizeof(v));
  return v;
}

TEST(GlobalIlluminationDefaults, SettingsAndArrays) {
  const GISettings& s = GlobalIllumination.settings;
  EXPECT_EQ(s.probeSpacing[0], 16); EXPECT_EQ(s.probeCounts[2], 128);
  EXPECT_EQ(s.switchesA[3], 1);
  EXPECT_EQ(s.colors[1], -0.82f);
  EXPECT_EQ(GlobalIllumination.workA.capacity(), 65536);
  EXPECT_EQ(GlobalIllumination.workD.capacity(), 16384);
  EXPECT_EQ(GlobalIllumination.workE.capacity(), 5461);
}

TEST(GlobalIlluminationDel, WithoutTheMainShaderOnlyTheResourcesGo) {
  ASSERT_EQ(MainShader.file, nullptr);
  GlobalIllumination.flagA = 1;
  GlobalIllumination.counters[1] = 5;
  // The capacity checked above is 65536, so 70000 elements pass it by 4464 and del() has a grown
  // array to release, not just a count to reset.
  for (int i = 0; i < 70000; i++) GlobalIllumination.workA.New() = 1;  // onto the heap
  GlobalIllumination.del();
  EXPECT_EQ(GlobalIllumination.flagA, 0);
  EXPECT_EQ(GlobalIllumination.counters[1], 0);
  EXPECT_EQ(GlobalIllumination.workA.elms(), 0);
  EXPECT_EQ(FindShaderParam("SSGIParams0"), nullptr) << "nothing declared along the way";
}

TEST(GlobalIlluminationDel, UnbindsTheImagesAFileDeclaresAndZeroesItsParameters) {
  ovtest::ShaderFolderScope folder;
  const std::string path = folder.root + "/gi.txt";
  // Some GI images, no "GIAtlas".
  std::ofstream(path) << "shader GI\nbuffer GIParams 48 -1\n  param SSGIParams0 0 16\n  param GIHalfParams1 16 16\n"
                         "  param GIAdaptiveParams4 32 16\nimage GIHalf\nimage GIDepth0\nimage GICube5\n"
                         "image Other\n";
  ShaderDescription desc;
  std::string error, summary;
  ASSERT_TRUE(ReadShaderDescription(path, desc, error)) << error;
  ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), folder.root, summary, error)) << error;
  MainShader.file = ShaderFileCache().require(u"GI", nullptr, false);
  Image img;
  ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // "Other" holds the same image as the GI slots, so it shows that del() picks what to unbind by
  // name and not by the image bound.
  for (const char* name : {"GIHalf", "GIDepth0", "GICube5", "Other"}) GetShaderImage(name)->set(&img);
  for (const char* name : {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4"})
    GetShaderParam(name)->set(Vec4(1, 2, 3, 4));
  GlobalIllumination.del();
  MainShader.file = nullptr;
  for (const char* name : {"GIHalf", "GIDepth0", "GICube5"}) EXPECT_EQ(FindShaderImage(name)->get(), nullptr) << name;
  EXPECT_EQ(FindShaderImage("Other")->get(), &img);
  EXPECT_EQ(FindShaderImage("GIAtlas"), nullptr);
  // Each y was set to 2 above. The three parameters fill the 48-byte buffer at offsets 0, 16 and
  // 32.
  for (const char* name : {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4"})
    EXPECT_EQ(Value(FindShaderParam(name)).y, 0) << name;
  ShaderFileCache().del();
  ShaderMapsDel();
}

}  // namespace
