// The sun (Sun) and the further astronomical bodies (Astros), drawn as images
// in the sky by passes not built here, with the saved twins an applied
// environment fills and AstroRestore puts back.
#pragma once
#include <cstdint>

#include "engine/image/image_ptr.h"
#include "engine/math/color.h"
#include "engine/math/vec.h"
#include "engine/memory/memc.h"

namespace OV {

class Astro {
 public:
  bool enabled = true;
  uint8_t flagA = 0;
  uint8_t level = 0;
  float valueA = 0.15f, valueB = 0.0036f;
  Vec pos{-0.5f, 0.70710677f, -0.5f};  // unit direction toward the body, 45 degrees up
  Color color{255, 255, 255, 255};     // tint of the image
  ImagePtr image;
  Vec colorB{0, 0, 0};  // linear
  float valueE = 0;
  float valueC = 1, valueD = 0.5f;

  Astro() { ImageCache(); }  // made first, so it outlives the reference
};

// 1 - SRGBToLinear(0.366).
inline constexpr float SunShade = 0.88972652f;

class SunClass : public Astro {
 public:
  float sunValues[5] = {0.2f, 0.15f, 0.12f, 0.12f, 0.12f};
  SunClass();
};

// A capture diagnostic's record of an image and when it was last published.
struct AstroCaptureImageStamp {
  const Image* image = nullptr;
  uint64_t stamp = 0;
};

struct AstroState {
  uint8_t on = 1;  // the bodies' switch
  uint8_t savedOn = 1;
  Memc<Astro> savedList;
  SunClass savedSun;
  Memc<Image> images;
  Memc<uint8_t> bytes;
  Memc<AstroCaptureImageStamp> stamps;
  uint8_t pending = 0;
  uint8_t saved = 0;
};

extern SunClass Sun;
extern Memc<Astro> Astros;
extern AstroState AstroSaved;

// Puts back what an environment replaced and empties the saved list and the bytes.
void AstroRestore();
// AstroRestore, then frees the image, byte, stamp and saved lists.
void AstroDel();

}  // namespace OV
