// The report of `ov_mesh info`: for an "MSHR" file its kind, component mask,
// vertex layout (component, offset, format), compression and element counts;
// for a mesh asset ("MESH", "MSHL", "MSHB", "MSHG") its levels, parts, their
// materials and counts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ovmesh {

// True with the report in out; false with a one-line reason in error.
bool MeshInfo(const std::vector<uint8_t>& file, std::string& out, std::string& error);

}  // namespace ovmesh
