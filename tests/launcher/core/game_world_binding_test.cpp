// The launcher's game world binding: the start-up's object-type registration
// fills the engine's ObjType (nine elements, found by name in any case and by
// id). Run in a child process: binding the launcher to the engine plugs the
// program and the frame's services for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/mesh/obj_type.h"
#include "launcher/core/engine_binding.h"
#include "launcher/core/game_data_mount.h"

namespace {

TEST(GameWorldBinding, RegistrationFillsObjType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ivn::bindLauncherToEngine();
        ivn::registerObjTypes();
        bool ok = OV::ObjType.elms() == 9 && std::strcmp(OV::ObjType.name().text(), "ObjType") == 0;
        ok = ok && OV::ObjType.find(u"obj_static") == 6 && OV::ObjType.find(u"OBJ_TREE") == 8;
        OV::UID door;
        std::memcpy(door.b, ivn::ObjTypes[2].id, 16);
        ok = ok && OV::ObjType.find(door) == 2 && OV::ObjType.find(door.w[3]) == 2;
        ok = ok && OV::ObjType.elementID(0) == [] {
          OV::UID u;
          std::memcpy(u.b, ivn::ObjTypes[0].id, 16);
          return u;
        }();
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
