// PhysMesh: one shared hull or triangle mesh of physical parts, with its
// source geometry, cooked bytes ("OVCK", phys_cook.h), an opaque extra block
// and, while physics exists, the backend shape. Records live in one registry
// and are shared by counted pointers.
//
// Map: part types | the record | the registry
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/geometry/box.h"
#include "engine/geometry/shapes.h"
#include "engine/memory/mems.h"

namespace OV {

class MeshBase;
namespace phys_backend {
struct CookedShape;
}

// --- Part types ---
enum PHYS_TYPE : uint8_t { PHYS_NONE, PHYS_SHAPE, PHYS_CONVEX, PHYS_MESH };

// --- The record ---
struct PhysMesh {
  uint8_t type = PHYS_NONE;
  std::atomic<int32_t> refs{0};
  Box box{VecZero, VecZero};
  Ball ball{0, VecZero};
  MeshBase* base = nullptr;  // owned source geometry, or null
  Mems<uint8_t> cooked;
  Mems<uint8_t> extra;       // kept and saved, never read
  phys_backend::CookedShape* convex = nullptr;
  phys_backend::CookedShape* mesh = nullptr;

  PhysMesh() = default;
  PhysMesh(const PhysMesh&) = delete;
  PhysMesh& operator=(const PhysMesh&) = delete;
  ~PhysMesh() { del(); }

  static void addRef(PhysMesh* p);
  static void release(PhysMesh*& p);  // null afterwards

  void del();  // frees the backend shape, the geometry and both blocks
  void swap(PhysMesh& other);  // contents only; the counts stay

  // Cooking needs physics (fatal without it). False when nothing came out.
  bool cookConvex(const MeshBase& src, bool with_polygons);
  bool cookMesh(const MeshBase& src, int cooking);  // 0 plain, 1 with the remap table
  void createPhysx();  // the backend shape on demand, while physics exists
  // An empty source gives an empty record and true.
  bool createMesh(const MeshBase& src, int cooking, bool create_physx);
  bool setBounds();
  // After loading: keeps a cooked block of ours that reads whole, else cooks
  // again from base. The reason when neither leaves a block the backend
  // builds from, else null.
  const char* checkCooked();
  void releaseBackend();  // the shape alone, with the physics object
};

// --- The registry ---
// Takes the contents of temp into a new record with one reference.
PhysMesh* PhysMeshRegister(PhysMesh& temp);
int PhysMeshRecords();
// Every record's backend shape, released with the physics object; the
// records keep their source data and cooked bytes.
void PhysMeshReleaseBackends();

}  // namespace OV
