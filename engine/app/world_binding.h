// Fills the frame's object-cache release with the "Object" cache, the first
// cache the application's shutdown empties.
#pragma once

namespace OV {

void BindWorldServices();

}  // namespace OV
