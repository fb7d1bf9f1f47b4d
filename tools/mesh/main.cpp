// ov_mesh: what a mesh file holds, and meshlet payloads for fixtures.
//   ov_mesh info <file>
//     Prints the component mask, the vertex layout (component, offset,
//     format), the compression and the vertex, triangle and quad counts.
//   ov_mesh meshlets <in> <out>
//     Reads an "MSHR" file or an OBJ, PLY or STL model, builds its level-0
//     meshlet payload and writes the mesh with it as an "MSHR" file.
// A file it cannot read or write ends it with status 1 and one line saying why.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_render.h"
#include "tools/mesh/mesh_import.h"
#include "tools/mesh/mesh_info.h"
#include "tools/mesh/meshlet_build.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ov_mesh info <file>\n       ov_mesh meshlets <in> <out>\n");
  return 2;
}

int Fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "ov_mesh: %s: %s\n", path, why.c_str());
  return 1;
}

int Info(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return Fail(path, "cannot open");
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool read_error = std::ferror(f);
  std::fclose(f);
  std::string out, error;
  if (read_error) return Fail(path, "cannot read");
  if (!ovmesh::MeshInfo(bytes, out, error)) return Fail(path, error);
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Meshlets(const char* in, const char* out) {
  OV::MeshRender r;
  std::string error;
  if (!ovmesh::ImportMesh(in, r, error)) return Fail(in, error);
  if (!ovmesh::BuildMeshlets(r)) return Fail(in, "no meshlets could be built");
  OV::File f;
  f.openWriteMemBlocks(1 << 16);
  if (!r.save(f)) return Fail(out, "cannot encode");
  std::vector<uint8_t> bytes(size_t(f.size()));
  f.pos(0);
  f.get(bytes.data(), int(bytes.size()));
  FILE* o = std::fopen(out, "wb");
  if (!o) return Fail(out, "cannot create");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), o) == bytes.size();
  if (std::fclose(o) || !ok) return Fail(out, "cannot write");
  std::printf("meshlets: %d\n", r.meshlets.elms());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "info")) return Info(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "meshlets")) return Meshlets(argv[2], argv[3]);
  return Usage();
}
