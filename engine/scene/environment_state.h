// The applied-environment state: what undoes an applied environment (the
// clouds', sky's, astronomical objects' and atmosphere's saved settings,
// restored in that order) and the holders of the environment capture (the
// captured cube, the six source faces, three render-target images and the
// render-target references capture work uses), emptied by the same steps.
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/image_rt.h"

namespace OV {

struct EnvironmentStateRecord {
  Image captured;            // the captured environment cube
  ImageRTRef refs[6];
  ImageRT targets[3];
  uint8_t published = 0, prefiltered = 0;
  int32_t publishCount = 0, prefilterPasses = 0;
  uint64_t values[2] = {0, 0};  // zeroed by EnvironmentReset only
  double stamp = -1.0;
  float floatStamp = -3.4028235e38f;  // the lowest float
};

struct EnvironmentCaptureHolders {
  Image faces[6];                // the faces a capture publishes
  ImageRTRef faceRefs[6][12];    // one row per cube face
  ImageRTRef faceRefs2[6][10];
  int32_t bookkeeping[6] = {};
  uint8_t captureBlock[57] = {};
};

extern EnvironmentStateRecord EnvironmentState;
extern EnvironmentCaptureHolders EnvironmentCapture;

// Clouds, sky, astronomical objects, atmosphere; then the capture references
// and the record's counters. reset also zeroes the record's two 64-bit values.
void EnvironmentRestore(bool reset = false);
inline void EnvironmentReset() { EnvironmentRestore(true); }
// EnvironmentRestore, then the images and render targets go (renderer shutdown).
void EnvironmentStateDel();

// The clouds' restore, first of the order; unset: no clouds are built.
extern void (*EnvironmentCloudsRestore)();

}  // namespace OV
