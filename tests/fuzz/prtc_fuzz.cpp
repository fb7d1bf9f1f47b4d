// Particle files: arbitrary bytes loaded as one; a failed load must leave the
// default object, a kept one a derived mode that follows its modes.
#include <cstdint>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/scene/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::Particles p;
  const bool ok = p.load(f, OV::Str("Fx/"));
  if (p.modeC != OV::Particles::ModeC(p.modeA, p.modeB)) std::abort();
  if (!ok && (p.records.elms() || p.indexA != -1 || p.image || p.imageB)) std::abort();
  if (p.records.elms() > OV::ParticlesRecordsMax && int64_t(p.records.elms()) * 44 > int64_t(size)) std::abort();
  return 0;
}
