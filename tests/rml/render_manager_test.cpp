// The render manager's handles and the texture packer the glyph atlases use.
#include "rml_test_support.h"

namespace rmltest {
namespace {

// Each test gets a new fixture, so the counts start at zero. The interface is a member and
// therefore outlives the managers that tests create as locals and that point to it.
class RenderManagerTest : public ::testing::Test {
protected:
  RecordingRenderInterface render{8, 8};
};

TEST_F(RenderManagerTest, GeometryHandlesReleaseWhatTheyCompiled) {
  Rml::RenderManager manager(&render);
  Rml::Mesh mesh;
  Rml::MeshUtilities::GenerateQuad(mesh, {1, 1}, {2, 3}, {255, 255, 255, 255});
  ASSERT_EQ(mesh.vertices.size(), 4u);
  // Two triangles that share the diagonal from corner 0 to corner 2.
  EXPECT_EQ(mesh.indices, (Rml::Vector<int>{0, 1, 2, 0, 2, 3}));
  Rml::Geometry geometry = manager.MakeGeometry(std::move(mesh));
  EXPECT_EQ(render.live_geometries, 1);
  Rml::Geometry moved = std::move(geometry);
  // Moving must leave the source empty; otherwise two objects would own one compiled geometry and
  // both would release it.
  EXPECT_FALSE(geometry);
  moved.Render({0, 0});
  EXPECT_EQ(render.draws, 1);
  moved.Release();
  EXPECT_EQ(render.live_geometries, 0);
  EXPECT_FALSE(manager.MakeGeometry(Rml::Mesh()));  // an empty mesh compiles nothing
  // Still the single compile from the first mesh, so the empty one never reached the render
  // interface.
  EXPECT_EQ(render.compiles, 1);
}

TEST_F(RenderManagerTest, CallbackTextureIsMadeWhenFirstDrawnAndOncePerManager) {
  int calls = 0;
  Rml::CallbackTextureSource source([&](const Rml::CallbackTextureInterface& texture_interface) {
    ++calls;
    static const Rml::byte kPixels[4] = {10, 20, 30, 255};
    return texture_interface.GenerateTexture(kPixels, {1, 1});
  });
  {
    // Both managers draw through the same interface, so its live counts are the sum of the two.
    Rml::RenderManager first(&render), second(&render);
    const Rml::Texture a = source.GetTexture(first);
    EXPECT_EQ(source.GetTexture(first), a);
    EXPECT_EQ(calls, 0) << "made only when drawn";
    Rml::Mesh mesh;
    Rml::MeshUtilities::GenerateQuad(mesh, {0, 0}, {1, 1}, {255, 255, 255, 255});
    Rml::Geometry geometry = first.MakeGeometry(std::move(mesh));
    geometry.Render({0, 0}, a);
    geometry.Render({0, 0}, a);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first.GetTextureDimensions(a), (Rml::Vector2i{1, 1}));
    (void)source.GetTexture(second);
    // Asking for the dimensions is enough to make the texture, with no draw in this manager. The
    // second manager needs its own copy, which brings the callback count to 2.
    EXPECT_EQ(second.GetTextureDimensions(source.GetTexture(second)), (Rml::Vector2i{1, 1}));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(render.live_textures, 2);
    // Done while both managers are still alive, so the drop from 2 to 0 comes from the source and
    // not from their destruction.
    source = Rml::CallbackTextureSource();  // replacing the source releases its textures
    EXPECT_EQ(render.live_textures, 0);
  }
  // The geometry was declared after the managers, so it is destroyed first and can still release
  // through its own.
  EXPECT_EQ(render.live_geometries, 0);
}

TEST_F(RenderManagerTest, SourceOutlivingItsManagerReleasesNothingTwice) {
  Rml::CallbackTextureSource source([](const Rml::CallbackTextureInterface& texture_interface) {
    static const Rml::byte kPixels[4] = {0, 0, 0, 0};
    return texture_interface.GenerateTexture(kPixels, {1, 1});
  });
  {
    Rml::RenderManager manager(&render);
    (void)manager.GetTextureDimensions(source.GetTexture(manager));
    // The dimension query above forced the texture into being; without it the scope would end with
    // nothing to release and the test would prove little.
    EXPECT_EQ(render.live_textures, 1);
  }
  EXPECT_EQ(render.live_textures, 0);
  source = Rml::CallbackTextureSource();  // the manager is gone: nothing to release, nothing touched
  EXPECT_EQ(render.live_textures, 0);
}

TEST_F(RenderManagerTest, FileTexturesAreSharedBySourceAndCounted) {
  // Declared before the manager so that it is destroyed after it. The global pointer to this local
  // is reset at the end, so that it doesn't dangle into later tests.
  Rml::SystemInterface system;
  Rml::SetSystemInterface(&system);
  Rml::RenderManager manager(&render);
  const Rml::Texture a = manager.LoadTexture("solid:ff0000ff:2x2", "doc.rml");
  const Rml::Texture b = manager.LoadTexture("solid:ff0000ff:2x2", "doc.rml");
  // Equal handles and one live texture show that the second load only added a reference, which is
  // why it takes two releases below to free it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(render.live_textures, 1);
  manager.ReleaseTextureReference(a);
  EXPECT_EQ(render.live_textures, 1);
  manager.ReleaseTextureReference(b);
  EXPECT_EQ(render.live_textures, 0);
  // The recording interface returns 0 for a source that is neither "solid:" nor a ".png" file, and
  // that has to surface as an empty texture.
  EXPECT_FALSE(manager.LoadTexture("nothing.tga", "doc.rml"));
  Rml::SetSystemInterface(nullptr);
}

TEST(TextureLayout, PacksTallestFirstWithinTheLimit) {
  Rml::TextureLayout layout;
  layout.AddRectangle(1, {10, 14});
  layout.AddRectangle(2, {20, 30});
  // An empty rectangle must not make the layout fail.
  layout.AddRectangle(3, {0, 0});
  ASSERT_TRUE(layout.GenerateLayout(1024));
  ASSERT_EQ(layout.GetNumTextures(), 1);
  // Rectangles are fetched by the order they were added, not by id or by placement: index 1 is the
  // 20x30 one.
  const Rml::TextureLayoutRectangle& tall = layout.GetRectangle(1);
  const Rml::TextureLayoutRectangle& small = layout.GetRectangle(0);
  EXPECT_EQ(tall.GetPosition(), (Rml::Vector2i{0, 0}));
  EXPECT_EQ(small.GetPosition(), (Rml::Vector2i{21, 0}));  // one empty column after each
  const Rml::Vector2i size = layout.GetTexture(0).GetDimensions();
  // The smaller one ends at 21 + 10 = 31, plus its empty column makes 32. The height is the taller
  // one's 30 plus an empty row.
  EXPECT_GE(size.x, 32);
  EXPECT_GE(size.y, 31);
  auto data = layout.GetTexture(0).AllocateTexture(layout.GetRectangles(), 0);
  // The data pointers lead into this buffer, so it must be kept while they are used. Position (21,
  // 0) is 21 * 4 = 84 bytes in.
  EXPECT_EQ(small.GetTextureData(), data.get() + 21 * 4);
  EXPECT_EQ(small.GetTextureStride(), size.x * 4);
  // The last byte belongs to the bottom right corner, which no rectangle covers, so it shows that
  // unused space is zeroed.
  EXPECT_EQ(data[size_t(size.x) * size_t(size.y) * 4 - 1], 0);
}

TEST(TextureLayout, SpillsIntoMoreTexturesAndRefusesWhatCannotFit) {
  Rml::TextureLayout many;
  // With a spacing of one pixel, two fit across 128 (2 * 61 = 122) and two down, so a texture
  // holds four at most and 40 need at least ten.
  for (int i = 0; i < 40; ++i) many.AddRectangle(i, {60, 60});
  ASSERT_TRUE(many.GenerateLayout(128));
  EXPECT_GT(many.GetNumTextures(), 1);
  for (int i = 0; i < many.GetNumRectangles(); ++i) {
    const Rml::TextureLayoutRectangle& r = many.GetRectangle(i);
    // Checked before the texture index is used, since that is only meaningful for a placed
    // rectangle.
    ASSERT_TRUE(r.IsPlaced());
    const Rml::Vector2i size = many.GetTexture(r.GetTextureIndex()).GetDimensions();
    EXPECT_LE(r.GetPosition().x + 60, size.x);
    EXPECT_LE(r.GetPosition().y + 60, size.y);
    EXPECT_LE(size.x, 128);
    EXPECT_LE(size.y, 128);
  }
  Rml::TextureLayout huge;
  // Taller than the limit by itself, so adding more textures can't help and the layout has to
  // fail.
  huge.AddRectangle(0, {10, 1100});
  EXPECT_FALSE(huge.GenerateLayout(1024));
}

}  // namespace
}  // namespace rmltest
