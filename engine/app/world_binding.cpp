/*
 * Installs a hook that looks up the object cache only when called.
 */
#include "engine/app/world_binding.h"

#include "engine/app/frame_services.h"
#include "engine/world/object.h"

namespace OV {

void BindWorldServices() { Services.caches.release_object_cache = [] { ObjectCache().del(); }; }

}  // namespace OV
