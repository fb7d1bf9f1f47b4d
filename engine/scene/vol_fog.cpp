/*
 * Holds the one fog object and clears its working state on reset, keeping its settings.
 */
#include "engine/scene/vol_fog.h"

#include <cstring>
#include <initializer_list>

namespace OV {

VolFogClass VolFog;

void VolFogClass::reset() {
  for (ImageRT& t : targets) t.del();
  for (int32_t& c : cached) c = -1;
  for (int i : {2, 3, 4, 5, 6, 7, 8, 10, 11, 13}) bytes[i] = 0;
  // Byte 9 survives the reset, so byte 12 takes its value instead of zero.
  bytes[12] = bytes[9];
  ints[2] = -1;
  ints[4] = ints[7] = 0;
  for (int i = 11; i < 16; i++) ints[i] = 0;  // the zero words up to the floats
  std::memset(stateB, 0, sizeof(stateB));
  flag = 0;
  for (Memc<VolFogRec>& list : lists) list.clear();
  std::memset(furtherState, 0, sizeof(furtherState));
}

}  // namespace OV
