// Blend-light technique sets: made on first request from the "Blend Light"
// file, one technique per light variant when the renderer has shadow maps.
#include <gtest/gtest.h>

#include "engine/render/blend_light.h"
#include "engine/render/shader.h"
#include "engine/render/tech_names.h"
#include "tests/engine/render/shader_folder.h"
#include "tests/support/shdr_writer.h"

using namespace OV;

namespace {

TEST(BlendLight, SetsPerKeyWithAndWithoutShadowMaps) {
  // Emptied first, so techniques come from the file written below and not from maps an earlier
  // test filled.
  ShaderMapsDel();
  ovtest::ShaderFolderScope folder;
  shdr::ShaderFileDesc d = shdr::MainLike(0);
  for (int key = 1; key <= 2; key++)
    for (int v = 0; v <= 6; v++) {
      shdr::Technique t;
      // The first argument is the key's first byte and the twelfth the light variant, giving 14
      // techniques for two keys and seven variants.
      t.name = BlendLightTechName(key, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v, 0).text();
      d.techniques.push_back(t);
    }
  folder.put("Blend Light", shdr::Write(d));

  // Two keys, because a set is made once: asking for the first key again after the switch would
  // return the set made without shadow maps.
  BLSTKey plain = {{1}}, shadowed = {{2}};
  RendererShadowMapSeam = nullptr;
  BLST* a = BlendLightTechniques.require(plain);
  ASSERT_NE(a->variants[0], nullptr);
  EXPECT_STREQ(a->variants[0]->name.text(), "1000000000000");
  for (int v = 1; v <= 6; v++) EXPECT_EQ(a->variants[v], a->variants[0]) << "no shadow map: variant 0 serves all";
  EXPECT_EQ(BlendLightTechniques.require(plain), a) << "made once";

  RendererShadowMapSeam = [] { return true; };
  BLST* b = BlendLightTechniques.require(shadowed);
  for (int v = 0; v <= 6; v++)
    EXPECT_STREQ(b->variants[v]->name.text(), BlendLightTechName(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v, 0).text());
  EXPECT_LT(Compare(BLSTKey{{1, 255}}, BLSTKey{{2, 0}}), 0);
  // Byte 200 against 0 must compare greater; read as signed it would be -56 and sort first.
  EXPECT_GT(Compare(BLSTKey{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}}, BLSTKey{{1}}), 0) << "bytes are unsigned";
  // The hook and the sets outlive the test, so both are reset here.
  RendererShadowMapSeam = nullptr;
  BlendLightTechniques.del();
}

}  // namespace
