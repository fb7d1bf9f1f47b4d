// The particle resource: defaults, the "PRTC" reader (version 0 is the
// default object, version 1 every field), the mesh reference and the
// "Particles" cache.
//
// Map: defaults | reading | the cache
#include "engine/scene/particles.h"

#include <cstring>

#include "engine/file/file.h"
#include "engine/misc/path.h"

namespace OV {

static_assert(sizeof(Matrix) == 48, "a file's matrix is 12 floats read in place");

// --- Defaults ---
void Particles::reset() {
  records.del();
  image.clear();
  imageB.clear();
  imageC.clear();
  mesh.clear();
  meshName.clear();
  switchA = 1, switchB = 0, switchC = 1, unsaved = 0, switchD = 0;
  indexA = -1;
  constexpr float defaultParams[11] = {0.05f, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0};
  std::memcpy(params, defaultParams, sizeof(params));
  vectorA = vectorB = Vec(0, 0, 0);
  paramL = paramM = 0;
  vectorC = Vec4(1, 1, 1, 0);
  matrix = MatrixIdentity;
  shape = Shape();
  shape.type = SHAPE_BALL;
  shape.ball = Ball(1, Vec(0, 0, 0));
  switchF = 1;
  countA = countB = 1;
  paramF = 1;
  valueN = 0;
  value64 = 0;
  modeA = modeB = switchE = 0;
  modeC = ModeC(modeA, modeB);
  paramK = 1;
  runtimeA = runtimeB = 0;
  runtimeC = 0;
  std::memset(&runtimeMatrix, 0, sizeof(runtimeMatrix));
}

uint8_t Particles::ModeC(uint8_t a, uint8_t b) {
  if (a != 1) return 8;
  return b ? 15 : 14;
}

// --- Reading ---
// A variable-length count as a signed int: above 2^31 it is negative, taken as 0.
static int Count(File& f) {
  const int32_t n = int32_t(f.getVarUInt());
  return n < 0 ? 0 : n;
}

static bool ReadRecords(File& f, Mems<ParticleRecord>& records) {
  const uint8_t raw = f.getT<uint8_t>();
  const int n = Count(f);
  if (!f.ok) return false;
  if (raw == 1) {
    // Raw records must be in the file before anything is allocated for them.
    if (int64_t(n) * int64_t(sizeof(ParticleRecord)) > f.left()) {
      records.del();
      return false;
    }
    records.setNumDiscard(n);
    if (!f.get(records.data(), n * int(sizeof(ParticleRecord)))) {
      records.del();
      return false;
    }
    return true;
  }
  if (n > ParticlesRecordsMax) return false;
  const int kept = records.elms() < n ? records.elms() : n;
  records.setNum(n);
  if (n > kept) std::memset(records.data() + kept, 0, size_t(n - kept) * sizeof(ParticleRecord));
  return true;
}

// Looks the UID up in the image cache beside the file, then lets the old
// reference go.
static void ReadImage(File& f, const Str& folder, ImagePtr& out) {
  const UID id = f.getUID();
  out.adopt(f.ok ? ImageCache().get(id, folder.is() ? folder.text() : nullptr) : nullptr);
}

bool Particles::readV1(File& f, const Str& folder) {
  switchA = f.getT<uint8_t>();
  switchC = f.getT<uint8_t>();
  modeA = f.getT<uint8_t>();
  modeB = f.getT<uint8_t>();
  switchF = f.getT<uint8_t>();
  switchD = f.getT<uint8_t>();
  f.get(indexA);
  switchB = f.getT<uint8_t>();
  switchE = f.getT<uint8_t>();
  f.get(params, int(sizeof(params)));
  f.get(&vectorA, 12);
  f.get(&vectorB, 12);
  f.get(&matrix, 48);
  f.get(paramL);
  f.get(paramM);
  f.get(paramK);
  f.get(&vectorC, 16);
  f.get(countA);
  f.get(countB);
  f.get(paramF);
  f.get(valueN);
  if (!f.ok || !ReadRecords(f, records)) return false;
  ReadImage(f, folder, image);
  ReadImage(f, folder, imageB);
  return f.ok && shape.load(f);
}

bool Particles::load(File& f, const Str& folder) {
  reset();
  uint32_t magic = 0;
  if (!f.get(magic) || magic != ParticlesMagic) {
    reset();
    return false;
  }
  const uint32_t version = f.getVarUInt();
  bool ok = f.ok;
  if (ok && version == 1) ok = readV1(f, folder);
  else if (version > 1) ok = false;
  modeC = ModeC(modeA, modeB);
  if (!ok || !f.ok) {
    reset();
    return false;
  }
  return true;
}

bool Particles::loadByName(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    reset();
    return false;
  }
  return load(f, FileDir(name));
}

template <>
bool ClassFunc<Particles>::LoadName(void* data, const Str& name) {
  return static_cast<Particles*>(data)->loadByName(name);
}

bool Particles::setMesh(const Str& name) {
  meshName = name;
  return mesh.get(name);
}

// --- The cache ---
Cache<Particles>& ParticlesCache() {
  // Made first, so they outlive the particles that hold their images and meshes.
  ImageCache();
  MeshCache();
  static Cache<Particles> cache("Particles");
  return cache;
}

void ShutParticles() { ParticlesCache().del(); }

}  // namespace OV
