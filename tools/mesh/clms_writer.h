// "CLMS" cloth-mesh files, written in any of the layouts the engine reads
// (0..3), for fixtures: the engine only reads them.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {
class ClothMesh;
class File;
}  // namespace OV

namespace ovmesh {

// Version 0: material name, MSHB and MSHR bodies; 1 adds the bone table (oldest
// layout) and skeleton name; 2 puts the index buffer before them; 3 stores the
// table in the current layout. The file's ok flag.
bool SaveClothMesh(OV::File& f, const OV::ClothMesh& cloth, const OV::Str& material, const OV::Str& skeleton,
                   uint32_t version = 3);

}  // namespace ovmesh
