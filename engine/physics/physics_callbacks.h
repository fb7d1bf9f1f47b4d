// What the backend calls back into: error reports, the collision filter and
// the contact and trigger reports.
#pragma once
#include <cstdint>

#include "engine/physics/physics_backend.h"

namespace OV {

// Codes of the backend's checks, as the physics library's error codes.
enum PHYS_ERROR : int32_t {
  PHYS_ERROR_DEBUG_INFO = 1,
  PHYS_ERROR_WARNING = 2,
  PHYS_ERROR_INVALID_PARAMETER = 4,
  PHYS_ERROR_INVALID_OPERATION = 8,
  PHYS_ERROR_OUT_OF_MEMORY = 16,
  PHYS_ERROR_ABORT = 64,
};

class ErrorCallbackClass {
 public:
  // OV_VERIFY_PHYSX set: any code but debug info ends the program; else the
  // abort code does; everything else is dropped.
  void reportError(int32_t code, const char* message, const char* file, int line);
};
extern ErrorCallbackClass ErrorCallback;

// --- The collision filter ---
enum PHYS_PAIR : uint32_t {
  PHYS_PAIR_SOLVE_CONTACT = 1 << 0,
  PHYS_PAIR_DETECT_DISCRETE = 1 << 2,
  PHYS_PAIR_TOUCH_FOUND = 1 << 4,
  PHYS_PAIR_TOUCH_PERSISTS = 1 << 5,
  PHYS_PAIR_TOUCH_LOST = 1 << 6,
  PHYS_PAIR_CONTACT_POINTS = 1 << 11,
  PHYS_PAIR_TRIGGER_DEFAULT = PHYS_PAIR_TOUCH_FOUND | PHYS_PAIR_TOUCH_LOST | PHYS_PAIR_DETECT_DISCRETE,
  PHYS_PAIR_CONTACT_DEFAULT = PHYS_PAIR_SOLVE_CONTACT | PHYS_PAIR_DETECT_DISCRETE,
};
enum PHYS_FILTER : uint32_t { PHYS_FILTER_KEEP = 0, PHYS_FILTER_SUPPRESS = 1 << 3 };

// A pure function of the two objects' trigger attribute and filter data and
// the manager's group masks, ignore matrix and report table.
uint32_t PhysicsFilterShader(bool trigger0, const PhysFilterData& d0, bool trigger1, const PhysFilterData& d1,
                             uint32_t& pair_flags);

// --- Reports, from the pairs of the last step ---
class EventCallbackClass {
 public:
  void onContact(const phys_backend::Pair& pair, uint32_t pair_flags);
  void onTrigger(const phys_backend::Pair& pair);
};
extern EventCallbackClass EventCallback;

// The step's reports: every pair through the filter, then to onContact or onTrigger.
void ReportPairs(phys_backend::World* world);

}  // namespace OV
