// The report of `ov_mesh info`: a mesh file's kind, component mask, vertex
// layout (component, offset, format), compression and element counts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ovmesh {

// True with the report in out; false with a one-line reason in error.
bool MeshInfo(const std::vector<uint8_t>& file, std::string& out, std::string& error);

}  // namespace ovmesh
