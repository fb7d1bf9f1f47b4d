// Physical bodies made into actors: arbitrary bytes read as a body file in
// a physics scene, as area activation does. A body that loads makes an
// actor (a static one, and a dynamic one of its density); one that does not
// load leaves nothing behind. Actor::create's fatal exit traps (an illegal
// instruction, which libFuzzer catches where it does not catch SIGTRAP), so
// the fuzzer keeps the input.
#include <cstdint>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/physics/actor.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OV::ExitConfig.no_message_box = true;
  OV::ExitConfig.callback = [](const char16_t*) { __builtin_trap(); };
  OV::Physics.create(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  const int records = OV::PhysMeshRecords();
  {
    OV::File f(data, int(size));
    OV::PhysBody body;
    if (body.load(f)) {
      OV::Actor still, moving;
      still.create(body, 0, OV::Vec(1, 1, 1), false);
      moving.create(body, 1, OV::Vec(1, 1, 1), false);
      OV::phys_backend::Simulate(OV::Physx.scene.load(), 1.0f / 60);
    }
  }
  if (OV::PhysMeshRecords() != records) __builtin_trap();
  if (OV::phys_backend::Actors(OV::Physx.scene.load()) != 0) __builtin_trap();
  return 0;
}
