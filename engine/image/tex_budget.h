// The texture budget at run time: the images it tracks (by address, each entry
// with a serial id), the pass that demotes and promotes them, the
// transactional reloads through the image cache, and the stand-ins of material
// textures. The decisions themselves are in tex_budget_policy.h.
//
// Off until the device is created (TexBudgetReset); every call does nothing
// while it is off. Lock order: the image cache's list lock, then the budget's.
#pragma once
#include <cstdint>

#include "engine/image/tex_budget_policy.h"

namespace OV {

class Image;
class Str;
struct ImageHeader;

// --- Life ---
void TexBudgetReset();  // the device was created: reads the switches, turns on
void TexBudgetShut();   // the device shuts down
inline void TexBudgetShutdown() { TexBudgetShut(); }

// --- Tracking ---
void TexBudgetRegister(const Image* image);    // the material loader's textures
void TexBudgetTouch(const Image* image);       // the image's first draw
void TexBudgetUnregister(const Image* image);  // the image is destroyed
inline void TexBudgetRegisterImage(const Image* image) { TexBudgetTouch(image); }
inline void TexBudgetForgetImage(const Image* image) { TexBudgetUnregister(image); }

// --- What loads ask ---
int TexBudgetReloadReduction(const Str& name);  // the reload in progress on this thread
int TexBudgetStandIn(const Image& image, const Str& name, const ImageHeader& header, int reduction);
void TexBudgetLoaded(Image& image, bool ok);
bool TexBudgetIsReloadTarget(const Image* image);
int* TexBudgetStandInScope();  // raised by the material loader around its texture loads

// --- The pass (main thread, display lock held) ---
bool TexBudgetDue();
void TexBudgetUpdate();
// Reloads the cache image at `level` levels below its top; true when committed
// or still streaming.
bool TexBudgetReload(Image* image, uint64_t id, int level);

// --- For programs and tests ---
// The next reset reads the switches again (they are otherwise read once).
void TexBudgetRereadSwitches();

struct TexBudgetEntryInfo {
  uint64_t id = 0;
  uint32_t lastUse = 0;
  uint8_t level = 0, unmanageable = 0, failures = 0, reloading = 0;
  float need = 0;
  double retryAt = 0;
};
bool TexBudgetEntryOf(const Image* image, TexBudgetEntryInfo& out);
int TexBudgetPendingReloads();
TexBudgetStatus TexBudgetStatistics();  // the status line's numbers as of the last pass

}  // namespace OV
