// Environment files as the engine reads them: ENV version 2 with the newest
// block sub-versions (the sun's image by UID).
#pragma once
#include "engine/scene/environment.h"

namespace OV {

class File;

bool WriteEnvironment(File& f, const Environment& env, const EnvironmentNames& names);

}  // namespace OV
