// The renderer's draw-instance lists: reservation, the highlight groups'
// order and first change, release, and the linked-changes check.
#include <gtest/gtest.h>

#include "engine/math/srgb.h"
#include "engine/render/draw_lists.h"
#include "engine/render/renderer.h"

using namespace OV;

namespace {

// Capacity is reserved per list, so the check needs the exact amounts: SmallDrawLists[0], the last
// two FurtherDrawLists and EmissiveInstances start with none.
TEST(DrawLists, ReserveAndReleaseBracketTheRenderer) {
  ReserveDrawLists();
  const uint32_t small[5] = {0, 16, 4, 16, 16};
  for (int i = 0; i < 5; i++) EXPECT_EQ(SmallDrawLists[i].capacity(), small[i]) << i;
  EXPECT_EQ(OpaqueMeshInstances.capacity(), 16u);
  EXPECT_EQ(ShadowMeshInstances.capacity(), 16u);
  EXPECT_EQ(BlendInstances.capacity(), 16u);
  for (int i = 0; i < 11; i++) EXPECT_EQ(FurtherDrawLists[i].capacity(), i < 9 ? 16u : 0u) << i;
  EXPECT_EQ(EmissiveInstances.capacity(), 0u);
  // An element is added to these lists first, so that after DelDrawLists the two lists that keep
  // their storage can be told from lists that never had any.
  ShaderParamRestores.New();
  FurtherDrawLists[10].New();
  GhostParts.New();
  DelDrawLists();
  EXPECT_EQ(OpaqueMeshInstances.capacity(), 0u);
  EXPECT_EQ(GhostParts.elms(), 0);
  EXPECT_GT(ShaderParamRestores.capacity(), 0u) << "kept to program exit";
  EXPECT_GT(FurtherDrawLists[10].capacity(), 0u) << "kept to program exit";
}

// Blue outranks green and green outranks red once alpha ties: (9, 0, 0, 1) comes before (0, 1, 0,
// 1) although its red is larger, and (0, 0, 0, 3) ends last on alpha alone.
TEST(DrawLists, HighlightGroupsOrderByAlphaThenBlueGreenRed) {
  const Color colors[] = {{255, 0, 0, 2}, {0, 0, 1, 1}, {0, 1, 0, 1}, {9, 0, 0, 1}, {0, 0, 0, 3}};
  for (const Color& c : colors) HighlightGroup(c);
  const uint32_t order[] = {Color(9, 0, 0, 1).value(), Color(0, 1, 0, 1).value(), Color(0, 0, 1, 1).value(),
                            Color(255, 0, 0, 2).value(), Color(0, 0, 0, 3).value()};
  ASSERT_EQ(HighlightGroups.elms(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(HighlightGroups.key(i).value(), order[i]) << i;
  // Asking again for a colour already in the map must return its existing group, so the count
  // stays at one change rather than two.
  const Memc<ShaderParamChange>& changes = HighlightGroup(Color(0, 1, 0, 1));
  ASSERT_EQ(changes.elms(), 1) << "made once, with the highlight change";
  EXPECT_EQ(changes[0].param, Renderer.highlight);
  const Vec4 want = ShaderColor(Color(0, 1, 0, 1));
  EXPECT_EQ(changes[0].value.y, want.y);
  EXPECT_EQ(changes[0].value.w, want.w);
  DelDrawLists();
  EXPECT_EQ(HighlightGroups.elms(), 0);
}

// The linked list is a local, so both globals must be null before it goes out of scope, or they
// would dangle.
TEST(DrawLists, ReleaseUnlinksTheRenderersChanges) {
  Memc<ShaderParamChange> changes;
  LinkShaderParamChanges(changes);
  DelDrawLists();
  EXPECT_EQ(LinkedShaderParamChanges, nullptr);
  EXPECT_EQ(RendererLinkedChanges, nullptr);
}

// The mismatch is set up inside the death statement, which runs in a child process, so the
// renderer's globals stay untouched here.
TEST(DrawLists, UnlinkingAListTheRendererDoesNotHoldIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static Memc<ShaderParamChange> a, b;
  EXPECT_DEATH(
      {
        LinkShaderParamChanges(a);
        RendererLinkedChanges = &b;
        DelDrawLists();
      },
      "Trying to 'UnlinkShaderParamChanges' that weren't linked.");
}

// Frame 0 is stored as -1, so the stored frame has to be signed.
TEST(DrawLists, InstanceFrameStartsOneBefore) {
  SetInstanceFrame(0);
  EXPECT_EQ(InstanceFrame, -1);
  SetInstanceFrame(10);
  EXPECT_EQ(InstanceFrame, 9);
}

}  // namespace
