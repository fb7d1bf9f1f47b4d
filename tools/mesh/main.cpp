// ov_mesh: what a mesh file holds.
//   ov_mesh info <file>
// Prints the component mask, the vertex layout (component, offset, format),
// the compression and the vertex, triangle and quad counts; a file it cannot
// read ends it with status 1 and one line saying why.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mesh/mesh_info.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "info")) {
    std::fprintf(stderr, "usage: ov_mesh info <file>\n");
    return 2;
  }
  FILE* f = std::fopen(argv[2], "rb");
  if (!f) {
    std::fprintf(stderr, "ov_mesh: %s: cannot open\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool read_error = std::ferror(f);
  std::fclose(f);
  std::string out, error;
  if (read_error) error = "cannot read";
  if (read_error || !ovmesh::MeshInfo(bytes, out, error)) {
    std::fprintf(stderr, "ov_mesh: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
