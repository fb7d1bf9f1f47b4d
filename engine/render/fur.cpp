#include "engine/render/fur.h"

#include "engine/render/shader_param.h"

namespace OV {

FurStateData FurState;

void FurForget() {
  FurState.frac = nullptr;
  FurState.light = nullptr;
}

void FurInit() {
  // A missing image is no error: "FurCol" keeps what it had.
  FurState.image.adopt(ImageCache().get(u"Img/Fur.img"));
  if (FurState.image) GetShaderImage("FurCol")->set(FurState.image());
  FurState.frac = GetShaderParam("FurFrac");
  FurState.light = GetShaderImage("FurLight");
  ShaderMapsOnDel(FurForget);
}

}  // namespace OV
