/*
 * Installs the hook through which Application::del releases the skeleton and animation caches.
 */
#include "engine/app/animation_binding.h"

#include "engine/app/frame_services.h"
#include "engine/mesh/skeleton.h"

namespace OV {

void BindAnimationServices() { Services.caches.release_animation_caches = ReleaseAnimationCaches; }

}  // namespace OV
