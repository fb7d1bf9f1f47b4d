// PhysPart: one part of a physical body, a primitive shape or a counted
// reference to a shared hull or triangle mesh (PhysMesh). Part records are
// written as version 6 and read from versions 0 to 6.
#pragma once
#include <cstdint>

#include "engine/geometry/shape.h"
#include "engine/physics/phys_mesh.h"

namespace OV {

class File;

struct PhysPart {
  static constexpr int NameLength = 32;  // a name of at most 31 characters
  static constexpr uint32_t Version = 6;

  float density = 0;
  char16_t name[NameLength] = {};
  Shape shape;
  uint8_t type = PHYS_NONE;
  PhysMesh* mesh = nullptr;  // one counted reference, hulls and meshes only

  PhysPart() = default;
  PhysPart(const PhysPart& o) { *this = o; }
  PhysPart& operator=(const PhysPart& o);
  ~PhysPart() { del(); }

  PhysPart& del();  // releases the mesh and zeroes the part
  PhysPart& create(const Shape& s, float density = 1);
  bool createMesh(const MeshBase& src, int cooking, bool create_physx);
  bool createConvex(const MeshBase& src, bool create_physx);
  void createPhysx();
  bool box(Box& box) const;  // false and a zero box for a part without one

  bool save(File& f) const;
  // Failure leaves an empty part; fault (when given) says why a part that
  // was read whole cannot make a body, else stays null.
  bool load(File& f, const char** fault = nullptr);

  // How far from its origin (metres) a part's points and shapes may reach,
  // and the largest density of a part or a body: an actor's mass and
  // inertia stay finite in floats.
  static constexpr float Reach = 1e5f, MaxDensity = 1e5f;

  // Why an actor cannot be made of this shape, or null when it can.
  static const char* ShapeFault(const Shape& s);

 private:
  bool loadMesh(File& f, uint32_t version, const char** fault);
  bool loadShapeV0(File& f);
};

}  // namespace OV
