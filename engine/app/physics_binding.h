// Fills the frame's physics hooks with the physics manager (the verification
// start, the pending steps, delete and its allocation count, the backend's
// name and version), the "Enum" cache's release, the display's step-rate
// call, and sound's occlusion ray.
#pragma once

namespace OV {

void BindPhysicsServices();

}  // namespace OV
