// Physical bodies: arbitrary bytes read as a body file ("PHYS", "PHSB",
// "PHSP"), with no physics, and as cooked hull and mesh blocks. A failed
// read leaves a cleared body; one that loads saves to bytes that load back
// and save the same again. No shared record outlives its body.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_cook.h"

namespace {

std::vector<uint8_t> Save(const OV::PhysBody& body) {
  OV::File out;
  out.openWriteMemBlocks(256);
  if (!body.save(out)) __builtin_trap();
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  OV::CookedHull hull;
  OV::CookedMesh mesh;
  OV::ReadHull(data, int(size), hull);
  OV::ReadMesh(data, int(size), mesh);
  const int records = OV::PhysMeshRecords();
  {
    OV::File f(data, int(size));
    OV::PhysBody body;
    if (!body.load(f)) {
      if (body.parts.elms() || body.density != 1 || body.material) __builtin_trap();
    } else {
      std::vector<uint8_t> saved = Save(body);
      OV::File back_file(saved.data(), int(saved.size()));
      OV::PhysBody back;
      if (!back.load(back_file) || Save(back) != saved) __builtin_trap();
    }
  }
  if (OV::PhysMeshRecords() != records) __builtin_trap();
  return 0;
}
