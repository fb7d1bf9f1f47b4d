/*
 * Stores one emitter in a fixed field order, then its records, two image ids and its shape, with
 * f.ok tested once at the end.
 */
#include "tools/gamedata/prtc_writer.h"

#include "engine/file/file.h"

namespace OV {

bool WriteParticlesFile(File& f, const Particles& p, const ParticlesFileImages& images, bool raw) {
  f.put(ParticlesMagic);
  f.putVarUInt(ParticlesVersion);
  for (uint8_t b : {p.switchA, p.switchC, p.modeA, p.modeB, p.switchF, p.switchD}) f.put(b);
  f.put(p.indexA);
  f.put(p.switchB);
  f.put(p.switchE);
  f.put(p.params, int(sizeof(p.params)));
  f.put(&p.vectorA, 12);
  f.put(&p.vectorB, 12);
  f.put(&p.matrix, 48);
  f.put(p.paramL);
  f.put(p.paramM);
  f.put(p.paramK);
  f.put(&p.vectorC, 16);
  f.put(p.countA);
  f.put(p.countB);
  f.put(p.paramF);
  f.put(p.valueN);
  f.put(uint8_t(raw ? 1 : 0));
  f.putVarUInt(uint32_t(p.records.elms()));
  // The count is written in both modes; the raw flag before it tells whether record bytes follow.
  if (raw) f.put(p.records.data(), p.records.elms() * int(sizeof(ParticleRecord)));
  f.putUID(images.image);
  f.putUID(images.imageB);
  return p.shape.save(f) && f.ok;
}

}  // namespace OV
