// "ANIM" streams: arbitrary bytes read as an animation. A stream that fails
// leaves it empty with identity root matrices; one that loads is evaluated at
// times before, inside and past its keys with every switch, which must stay
// inside the key arrays whatever the stored times are.
#include <cmath>
#include <cstdint>

#include "engine/file/file.h"
#include "engine/mesh/animation.h"

namespace {

void Evaluate(const OV::AnimTrack& t, float length) {
  for (int loop = 0; loop < 2; loop++)
    for (int linear = 0; linear < 2; linear++)
      for (float time : {-1.0f, 0.0f, 0.37f, length * 0.5f, length, length + 1, NAN}) {
        OV::KeyEvalParams p;
        p.loop = uint8_t(loop);
        p.linear = uint8_t(linear);
        p.length = length;
        p.time = time;
        t.matrix(p);
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::Animation a;
  if (!a.load(f)) {
    if (a.bones.elms() || a.events.elms() || a.root.orns.elms() || a.flags || a.length != 0) __builtin_trap();
    return 0;
  }
  Evaluate(a.root, a.length);
  for (int i = 0; i < a.bones.elms() && i < 64; i++) Evaluate(a.bones[i], a.length);
  return 0;
}
