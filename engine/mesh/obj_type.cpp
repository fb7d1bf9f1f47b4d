#include "engine/mesh/obj_type.h"

namespace OV {

Enum ObjType;

}  // namespace OV
