// Fur set-up at renderer creation: the fur noise image "Img/Fur.img" becomes
// the shader image "FurCol" when it exists, and the fur inputs "FurFrac" and
// "FurLight" are looked up once.
#pragma once
#include "engine/image/image_ptr.h"

namespace OV {

struct ShaderImage;
struct ShaderParam;

struct FurStateData {
  ImagePtr image;  // "Img/Fur.img", held until the next FurInit or exit
  ShaderParam* frac = nullptr;    // "FurFrac"
  ShaderImage* light = nullptr;   // "FurLight"
  FurStateData() { ImageCache(); }  // made first, so it outlives the reference
};
extern FurStateData FurState;

// Fatal when "FurCol" (with the image present), "FurFrac" or "FurLight" is missing.
void FurInit();
void FurForget();  // the pointers go with the display's shader maps

}  // namespace OV
