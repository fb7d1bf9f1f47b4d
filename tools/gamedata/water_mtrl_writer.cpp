/*
 * Stores a water material as a version and then its fields in fixed order, with no magic in front.
 */
#include "tools/gamedata/water_mtrl_writer.h"

#include "engine/file/file.h"

namespace OV {

bool WriteWaterMtrl(File& f, const WaterMtrl& m, const WaterMtrlNames& names) {
  f.putVarUInt(WaterMtrl::Version);
  f.put(m.block, 56);
  f.put(&m.colorUnderwater, 12);
  f.put(&m.colorShallow, 12);
  f.put(m.colorDepth);
  f.put(&m.foamColor, 12);
  for (float v : {m.foamAmount, m.foamDepth, m.causticScale, m.causticIntensity}) f.put(v);
  f.put(m.waveCount);
  for (float v : {m.waveLength, m.waveAmplitude, m.waveSteepness, m.waveAngle, m.waveExtra, m.waveSpeed}) f.put(v);
  f.put(&m.underDensity, 8);
  // The three names come from the separate names argument and close the file.
  f.putStr(names.color);
  f.putStr(names.normal);
  f.putStr(names.bump);
  return f.ok;
}

}  // namespace OV
