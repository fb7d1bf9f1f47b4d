// Fills the frame's sound hooks with the sound system (start, per-frame
// wake-up, fade-out at exit, end). A program that plays sound calls it before
// the application is created; until then the frame runs silent.
#pragma once

namespace OV {

void BindSoundServices();

}  // namespace OV
