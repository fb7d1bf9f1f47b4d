// "PHMT" files: arbitrary bytes read as a physics material (no physics, so no
// backend material). A failed read leaves the reset values; one that loads
// holds them clamped (bounciness 0..1, the rest at least 0, never NaN) and
// saves to a file that loads back to the same values.
#include <cmath>
#include <cstdint>

#include "engine/file/file.h"
#include "engine/physics/phys_mtrl.h"

namespace {

bool Clamped(const OV::PhysMtrl& m) {
  return m.bounciness >= 0 && m.bounciness <= 1 && m.friction_static >= 0 && m.friction_dynamic >= 0 &&
         m.density() >= 0 && m.damping() >= 0 && m.adamping() >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  OV::PhysMtrl m;
  if (!m.load(f)) {
    if (m.bounciness != 0 || m.friction_static != 0 || m.friction_dynamic != 0 || m.density() != 1 ||
        m.damping() != 0.05f || m.adamping() != 0.05f)
      __builtin_trap();
    return 0;
  }
  if (!Clamped(m) || m.material) __builtin_trap();
  OV::PhysMtrlFile rec;
  rec.bounciness = m.bounciness, rec.friction_static = m.friction_static, rec.friction_dynamic = m.friction_dynamic;
  rec.density = m.density(), rec.damping = m.damping(), rec.adamping = m.adamping();
  OV::File out;
  out.openWriteMemBlocks(256);
  if (!OV::SavePhysMtrl(out, rec)) __builtin_trap();
  out.pos(0);
  OV::PhysMtrl back;
  if (!back.load(out) || back.bounciness != m.bounciness || back.friction_static != m.friction_static ||
      back.friction_dynamic != m.friction_dynamic || back.density() != m.density() || back.damping() != m.damping() ||
      back.adamping() != m.adamping())
    __builtin_trap();
  return 0;
}
