// ov_mesh: what a mesh file holds, and meshlet payloads for fixtures.
//   ov_mesh info <file>
//     Prints the component mask, the vertex layout (component, offset,
//     format), the compression and the vertex, triangle and quad counts.
//   ov_mesh meshlets <in> <out>
//     Reads an "MSHR" file or a model (every mesh instance placed by its
//     node, joined), builds its level-0 meshlet payload and writes the mesh
//     with it as an "MSHR" file.
//   ov_mesh import <in> <out.mesh>
//     Reads a model and writes a "MESH" file of one level with one part per
//     mesh instance, placed by its node.
//   ov_mesh clms <in> <out.clms>
//     Reads any mesh file (its parts joined) and writes a version-3 "CLMS"
//     cloth mesh with no material or skeleton, for fixtures.
// A file it cannot read or write ends it with status 1 and one line saying why;
// so does a meshlet payload the engine's check refuses (the line names the
// check). The engine's log goes to standard error, each line after "ov_mesh:
// log: "; no log file is written.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/usage.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/mesh/cloth_mesh.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_render.h"
#include "tools/mesh/clms_writer.h"
#include "tools/mesh/mesh_import.h"
#include "tools/mesh/mesh_info.h"
#include "tools/mesh/meshlet_build.h"

namespace {

constexpr char UsageText[] =
    "usage: ov_mesh info <file>             the component mask, vertex layout, compression and counts\n"
    "       ov_mesh meshlets <in> <out>     an MSHR, OBJ, PLY or STL mesh with its level-0 meshlets, as MSHR\n"
    "       ov_mesh import <in> <out.mesh>  an OBJ, PLY or STL model as a MESH of one level\n"
    "       ov_mesh clms <in> <out.clms>    any mesh file (parts joined) as a version-3 CLMS cloth mesh\n";

struct Command {
  const char* name;
  int paths;
};
constexpr Command Commands[] = {{"info", 1}, {"meshlets", 2}, {"import", 2}, {"clms", 2}};

// The reason the arguments are refused, for the usage.
std::string Refusal(int argc, char** argv) {
  if (argc < 2) return "no command";
  for (const Command& c : Commands)
    if (!std::strcmp(argv[1], c.name))
      return std::string(c.name) + " takes " + (c.paths == 1 ? "one path" : "two paths");
  return std::string("unknown command ") + argv[1];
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

int WriteOut(const char* out, OV::File& f) {
  std::vector<uint8_t> bytes(size_t(f.size()));
  f.pos(0);
  f.get(bytes.data(), int(bytes.size()));
  FILE* o = std::fopen(out, "wb");
  if (!o) return Fail(out, "cannot create");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), o) == bytes.size();
  if (std::fclose(o) || !ok) return Fail(out, "cannot write");
  return 0;
}

int Import(const char* in, const char* out) {
  OV::Mesh m;
  std::string error;
  if (!ovmesh::ImportMeshAsset(in, m, error)) return Fail(in, error);
  OV::File f;
  f.openWriteMemBlocks(1 << 16);
  f.put(OV::Mesh::Magic);
  if (!m.saveData(f)) return Fail(out, "cannot encode");
  if (int status = WriteOut(out, f)) return status;
  std::printf("parts: %d\n", m.parts.elms());
  return 0;
}

int Clms(const char* in, const char* out) {
  OV::File src;
  if (!src.openRead(OV::Str(in))) return Fail(in, "cannot open");
  OV::ClothMesh c;
  if (!c.base.load(src)) return Fail(in, "not a MSHB or MESH file");
  if (!c.render.create(c.base)) return Fail(in, "cannot make the GPU mesh");
  OV::File f;
  f.openWriteMemBlocks(1 << 16);
  if (!ovmesh::SaveClothMesh(f, c, OV::Str(), OV::Str())) return Fail(out, "cannot encode");
  return WriteOut(out, f);
}

int Meshlets(const char* in, const char* out) {
  OV::MeshRender r;
  std::string error;
  if (!ovmesh::ImportMesh(in, r, error)) return Fail(in, error);
  if (!ovmesh::BuildMeshlets(r)) return Fail(in, "no meshlets could be built");
  // What the engine would refuse at load is not written.
  const OV::Str failed = OV::MeshletCheckFailure(r);
  if (failed.is()) return Fail(in, std::string("the payload fails the engine's check: ") + OV::EncodeUTF8(failed).text());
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

void LogToStderr(const OV::Str& line) { std::fprintf(stderr, "ov_mesh: log: %s", OV::EncodeUTF8(line).text()); }

}  // namespace

int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(UsageText);
  OV::SetLogFile(OV::Str(""));
  OV::LogCallback = &LogToStderr;
  if (argc == 3 && !std::strcmp(argv[1], "info")) return Info(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "meshlets")) return Meshlets(argv[2], argv[3]);
  if (argc == 4 && !std::strcmp(argv[1], "import")) return Import(argv[2], argv[3]);
  if (argc == 4 && !std::strcmp(argv[1], "clms")) return Clms(argv[2], argv[3]);
  return OV::RefuseArguments("ov_mesh", Refusal(argc, argv).c_str(), UsageText);
}
