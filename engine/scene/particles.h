// Particles: a particle-emitter resource (switches, parameters, vectors, a
// matrix and a shape, two counts, image references and optional per-particle
// records, a mesh reference), loaded by name from a "PRTC" file through the
// "Particles" cache.
// Simulating and drawing particles live elsewhere.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/cache_ref.h"
#include "engine/geometry/shape.h"
#include "engine/image/image_ptr.h"
#include "engine/math/matrix.h"
#include "engine/math/vec4.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh.h"

namespace OV {

class File;

inline constexpr uint32_t ParticlesMagic = 0x43545250;  // "PRTC"
inline constexpr uint32_t ParticlesVersion = 1;
// Zero-filled records come from a count alone, so a damaged count could ask
// for any size: a file never needs more than this many.
inline constexpr int ParticlesRecordsMax = 1 << 20;

using MeshPtr = CacheRef<Mesh, MeshCache>;

struct ParticleRecord {
  uint8_t bytes[44];
};
static_assert(sizeof(ParticleRecord) == 44);

class Particles {
 public:
  Particles() { reset(); }
  Particles(const Particles&) = delete;
  Particles& operator=(const Particles&) = delete;

  Mems<ParticleRecord> records;
  uint8_t switchA, switchB, switchC, unsaved, switchD;
  int32_t indexA;
  float params[11];
  Vec vectorA, vectorB;
  float paramL, paramM;
  Vec4 vectorC;
  Matrix matrix;
  Shape shape;
  uint8_t switchF;
  ImagePtr image;
  uint16_t countA, countB;
  float paramF;
  ImagePtr imageB, imageC;
  int32_t valueN;
  uint64_t value64;
  uint8_t modeA, modeB, switchE, modeC;
  float paramK;
  uint64_t runtimeA, runtimeB;
  uint32_t runtimeC;
  // The mesh the emitter draws: a counted reference into the "Mesh" cache
  // and the name it was asked for.
  MeshPtr mesh;
  Str meshName;
  Matrix runtimeMatrix;

  void reset();
  // f just before the magic; folder is where its images are looked up.
  bool load(File& f, const Str& folder);
  bool loadByName(const Str& name);
  // Names the mesh and takes it from the cache; false (the reference null,
  // the name kept) when it does not load. An empty name drops both.
  bool setMesh(const Str& name);
  // 15 when modeA is 1 and modeB is set, 14 for modeA 1 alone, else 8.
  static uint8_t ModeC(uint8_t modeA, uint8_t modeB);

 private:
  bool readV1(File& f, const Str& folder);
};

Cache<Particles>& ParticlesCache();
// Deletes every cached emitter, which gives back their images and meshes:
// before the mesh caches go.
void ShutParticles();

}  // namespace OV
