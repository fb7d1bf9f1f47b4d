// PhysMtrl: a body's surface and mass values (bounciness, static and dynamic
// friction, density factor, linear and angular damping), mirrored into one
// backend material while physics exists. The combine modes live only in the
// backend material. "PHMT" files, the "Physics Material" cache.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"

namespace OV {

class File;
namespace phys_backend {
struct Material;
}

// Combine modes as stored (a byte): other values are ignored.
enum PHYS_COMBINE : uint8_t { PHYS_COMBINE_AVERAGE, PHYS_COMBINE_MULTIPLY, PHYS_COMBINE_MIN, PHYS_COMBINE_MAX };

struct PhysMtrl {
  float bounciness = -1;  // 0..1
  float friction_static = -1, friction_dynamic = -1;  // >= 0
  float density_ = -1;    // >= 0, the body density factor
  float damping_ = -1, adamping_ = -1;  // >= 0
  phys_backend::Material* material = nullptr;  // its user data points back here

  PhysMtrl() = default;
  ~PhysMtrl() { del(); }
  PhysMtrl(const PhysMtrl&) = delete;
  PhysMtrl& operator=(const PhysMtrl&) = delete;

  PhysMtrl& create();  // makes the backend material when missing, then resets the values
  PhysMtrl& del();

  PhysMtrl& setBounciness(float v);       // clamped to 0..1
  PhysMtrl& setFrictionStatic(float v);   // clamped below at 0
  PhysMtrl& setFrictionDynamic(float v);  // clamped below at 0
  PhysMtrl& setBouncinessMode(int mode);  // only with a backend material and mode <= 3
  PhysMtrl& setFrictionMode(int mode);
  // Anisotropic friction is accepted and has no effect.
  PhysMtrl& setAnisotropic(bool /*on*/, float /*a*/, float /*b*/, const float* /*dir*/) { return *this; }

  float density() const { return density_; }
  float damping() const { return damping_; }
  float adamping() const { return adamping_; }

  bool load(File& f);  // "PHMT"; a failed read resets the material
  bool load(const Str& name);
};

// The "PHMT" record as a file holds it, for the saver and the tools.
struct PhysMtrlFile {
  float bounciness = 0, friction_static = 0, friction_dynamic = 0;
  float density = 1, damping = 0.05f, adamping = 0.05f;
  uint8_t bounciness_mode = PHYS_COMBINE_AVERAGE, friction_mode = PHYS_COMBINE_AVERAGE;
};
bool SavePhysMtrl(File& f, const PhysMtrlFile& m);

Cache<PhysMtrl>& PhysMtrlCache();  // the "Physics Material" cache

}  // namespace OV
