/*
 * Trades the live sun, body list and switch with the copies in AstroSaved while saved is set, then
 * empties those copies. A second AstroRestore therefore leaves the live side alone.
 */
#include "engine/scene/astro.h"

#include "engine/base/mem.h"

namespace OV {

SunClass::SunClass() {
  level = 128;
  colorB = Vec(SunShade, SunShade, SunShade);
  valueE = SunShade;
}

SunClass Sun;
Memc<Astro> Astros;
AstroState AstroSaved;

namespace {

// The lists trade their headers: no element moves.
void SwapHeaders(Memc<Astro>& a, Memc<Astro>& b) { Swap(static_cast<void*>(&a), static_cast<void*>(&b), int64_t(sizeof(a))); }

void SwapSun(SunClass& a, SunClass& b) {
  SunClass t;
  t = static_cast<const SunClass&>(a);
  a = b;
  b = t;
}

}  // namespace

void AstroRestore() {
  AstroState& s = AstroSaved;
  if (s.saved) {
    std::swap(s.on, s.savedOn);
    SwapHeaders(Astros, s.savedList);
    SwapSun(Sun, s.savedSun);
    s.saved = 0;
  }
  s.pending = 0;
  // After a swap this is the replaced sun, so its image reference goes, not the restored one's.
  s.savedSun.image.clear();
  s.savedList.clear();
  s.bytes.clear();
}

void AstroDel() {
  AstroRestore();
  AstroSaved.images.del();
  AstroSaved.bytes.del();
  AstroSaved.stamps.del();
  AstroSaved.savedList.del();
}

}  // namespace OV
