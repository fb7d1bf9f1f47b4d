// The world binding: the frame's object-cache release empties the "Object" cache.
#include <gtest/gtest.h>

#include <string>

#include "engine/app/frame_services.h"
#include "engine/app/world_binding.h"
#include "engine/file/file.h"
#include "engine/world/object.h"

namespace {

using namespace OV;

// Saves an object to a file, loads it through the object cache and checks that the bound release
// function takes the count from 1 to 0. BindWorldServices has to run first, as the test calls
// through the pointer it fills in.
TEST(WorldBinding, ReleaseEmptiesTheObjectCache) {
  BindWorldServices();
  ASSERT_NE(Services.caches.release_object_cache, nullptr);
  const std::string path = testing::TempDir() + "binding.obj";
  {
    Object o;
    File f;
    ASSERT_TRUE(f.openWrite(Str(path.c_str())));
    f.put(Object::Magic);
    ASSERT_TRUE(o.save(f));
  }
  Object* o = ObjectCache().get(Str(path.c_str()).text(), nullptr, false);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(ObjectCache().elms(), 1);
  Services.caches.release_object_cache();
  EXPECT_EQ(ObjectCache().elms(), 0);
}

}  // namespace
