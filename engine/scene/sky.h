// The sky (Sky): a gradient from the horizon colour to the zenith colour on
// the inside of a ball around the camera, optionally blended with skybox
// images. Its settings reach the main shader's "Sky…" parameters; an applied
// environment exchanges them with a saved copy, which restore puts back.
// The sky pass itself is not built.
#pragma once
#include <cstdint>

#include "engine/image/image_ptr.h"
#include "engine/math/matrix.h"
#include "engine/math/vec4.h"
#include "engine/mesh/mesh_render.h"

namespace OV {

// What the saved copy holds: every setting but the ball.
struct SkySettings {
  uint8_t atmospheric = 0;      // 1 lets the atmosphere draw the sky
  uint8_t flagB = 1;
  uint8_t atmosphereReady = 0;  // bit 0: the atmosphere may draw; read atomically
  float frac = 0.8f;            // the part of the ball the gradient covers
  float redShift = 0;           // 0 none .. 1 red only
  float dnsExp = 1;             // 0 .. 1 once created
  float horExp = 3.5f;          // at least 0 once created
  float boxBlend = 0.5f;
  Vec4 horColor{0.093f, 0.202f, 0.374f, 1};  // linear
  Vec4 skyColor{0.032f, 0.113f, 0.24f, 1};
  Matrix3 orn{Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)};
  ImagePtr image[3];  // image[0] is the skybox, which switches the atmosphere off

  bool atmosphereAllowed() const;  // bit 0 of atmosphereReady, read atomically
  void swap(SkySettings& other);
};

class SkyClass : public SkySettings {
 public:
  MeshRender mesh;  // the ball, inside out

  SkyClass();
  void create();     // clamps the exponents, hands the settings over, builds the ball
  void restore();    // puts back what an environment replaced
  void del();
  void swapSaved();  // exchanges the settings with the saved copy and hands them over
  void setHorColor();
  void setSkyColor();
  // The values that follow the view's range: "SkyFracMulAdd" over the ball.
  void viewChanged(float viewRange);
};
extern SkyClass Sky;

// The sky file's state beside the object.
struct SkyFileState {
  Image images[3];     // the sky passes' images
  SkySettings saved;   // what an applied environment replaced
  uint8_t pending = 0;
  uint8_t isSaved = 0;
  uint16_t passValue = 0;
  uint8_t passByte = 0;
  SkyFileState();
};
extern SkyFileState SkyState;

// (1, lerp(1 - x^2, sqrt(1 - x), x), 1 - x) for x = redShift.
Vec SkyRedShiftFactor(float x);
// The colour a "Sky…Col" parameter receives.
Vec4 SkyShiftedColor(const Vec4& linear, float redShift);

// The icosphere of radius 1 at resolution 3, faces turned inwards; false when empty.
bool SkyBallBase(MeshBase& out);

}  // namespace OV
