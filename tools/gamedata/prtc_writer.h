// Particle files as the engine reads them: "PRTC", version 1.
#pragma once
#include "engine/misc/uid.h"
#include "engine/scene/particles.h"

namespace OV {

class File;

struct ParticlesFileImages {
  UID image, imageB;
};

// raw: the records stored byte for byte; otherwise only their count, read
// back as zero-filled records.
bool WriteParticlesFile(File& f, const Particles& p, const ParticlesFileImages& images, bool raw = true);

}  // namespace OV
