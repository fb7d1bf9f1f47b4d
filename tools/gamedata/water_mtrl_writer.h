// Water material files as the engine reads them: version 7.
#pragma once
#include "engine/scene/water_mtrl.h"

namespace OV {

class File;

bool WriteWaterMtrl(File& f, const WaterMtrl& m, const WaterMtrlNames& names);

}  // namespace OV
