// The physics binding: the frame's hooks reach the manager, the verification
// line's values come from the backend, the "Enum" cache empties at the
// frame's release, and the display's rate call reaches the step rate.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/app/frame_services.h"
#include "engine/app/physics_binding.h"
#include "engine/mesh/enum.h"
#include "engine/physics/physics.h"
#include "engine/render/display.h"
#include "tests/support/enum_bytes.h"

namespace {

using namespace OV;

TEST(PhysicsBinding, HooksReachTheManager) {
  BindPhysicsServices();
  PhysicsServices& p = Services.physics;
  EXPECT_STREQ(p.backend, "Bullet");
  EXPECT_STREQ(p.version, "3.24");
  EXPECT_FALSE(p.created());
  EXPECT_TRUE(p.not_on_cpu());  // no scene
  p.create(true);
  EXPECT_TRUE(p.created());
  EXPECT_FALSE(p.not_on_cpu());
  D.app.physicsStepRate(30);
  EXPECT_FLOAT_EQ(Physics.step_time, 1.0f / 30);
  p.step_pending();
  p.del();
  EXPECT_FALSE(p.created());
  EXPECT_EQ(p.allocations(), 0);
}

TEST(PhysicsBinding, ReleaseEmptiesTheEnumCache) {
  BindPhysicsServices();
  const std::string path = testing::TempDir() + "groups_binding.enum";
  const enum_bytes::Bytes bytes = enum_bytes::V123(3, enum_bytes::Numbered(2));
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Enum* e = EnumCache().get(Str(path.c_str()).text(), nullptr, false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->find(u"e1"), 1);
  EXPECT_EQ(EnumCache().elms(), 1);
  Services.caches.release_enum_cache();
  EXPECT_EQ(EnumCache().elms(), 0);
}

}  // namespace
