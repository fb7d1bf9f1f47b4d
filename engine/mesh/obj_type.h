// ObjType: the global enumeration of game object types. Empty at start; the
// launcher's start-up fills it (Enum::create) under the name "ObjType".
#pragma once
#include "engine/mesh/enum.h"

namespace OV {

extern Enum ObjType;

}  // namespace OV
