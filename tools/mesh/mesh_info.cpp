/*
 * Builds a text report from a mesh file held in memory. MeshInfo picks the reader by the first
 * four bytes: the four asset kinds load into a Mesh and go to AssetInfo, while "MSHR" loads into a
 * MeshRender and goes to RenderInfo. Both append to the caller's string through Line, and only
 * after the load has succeeded, so a refused file leaves that string as it was.
 */
#include "tools/mesh/mesh_info.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_group.h"
#include "engine/mesh/mesh_render.h"
#include "engine/mesh/vtx_layout.h"

namespace ovmesh {

using namespace OV;

namespace {

struct Component {
  uint64_t bit;
  const char* name;
};
constexpr Component Components[] = {
    {MESH_VTX_POSITION, "position"}, {MESH_VTX_NORMAL, "normal"},     {MESH_VTX_TANGENT, "tangent"},
    {MESH_VTX_BINORMAL, "binormal"}, {MESH_VTX_POSITION2, "position2"}, {MESH_VTX_UV0, "uv0"},
    {MESH_VTX_UV1, "uv1"},           {MESH_VTX_UV2, "uv2"},           {MESH_VTX_UV3, "uv3"},
    {MESH_VTX_BONES, "bones"},       {MESH_VTX_WEIGHTS, "weights"},   {MESH_VTX_SCALAR, "scalar"},
    {MESH_VTX_MATERIAL, "material"}, {MESH_VTX_COLOR, "color"},
};  // in vertex order

// The position is the bit number in MeshRender's compress value: 0x05 has bits 0 and 2 set and
// prints "pos_half tangent". The loop in RenderInfo runs to 6 and must follow this table's length.
constexpr const char* CompressNames[] = {"pos_half", "normal", "tangent", "uv_half", "uv_unorm16", "pos_snorm16"};

// UVs have two channels and unsigned 16-bit values, positions four channels and signed ones. Any
// encoding other than the two tested is reported as full floats.
const char* Encoding(uint8_t enc, bool uv) {
  if (enc == VTX_HALF) return uv ? "R16G16_SFLOAT" : "R16G16B16A16_SFLOAT";
  if (enc == VTX_NORM16) return uv ? "R16G16_UNORM" : "R16G16B16A16_SNORM";
  return uv ? "R32G32_SFLOAT" : "R32G32B32_SFLOAT";
}

// The default branch takes every bit without a case to be a UV set, so a new component that is not
// one needs its own case.
const char* FormatOf(const VtxLayout& l, uint64_t bit) {
  switch (bit) {
    case MESH_VTX_POSITION:
    case MESH_VTX_POSITION2: return Encoding(l.posEnc, false);
    case MESH_VTX_NORMAL: return l.nrmPacked ? "R8G8B8A8_SNORM" : "R32G32B32_SFLOAT";
    case MESH_VTX_TANGENT: return l.tanPacked ? "R8G8B8A8_SNORM" : "R32G32B32_SFLOAT";
    case MESH_VTX_BINORMAL: return l.tanPacked ? "R8G8B8A8_SNORM (with the tangent)" : "R32G32B32_SFLOAT (no input)";
    case MESH_VTX_BONES: return "R8G8B8A8_UINT";
    case MESH_VTX_SCALAR: return "R32_SFLOAT";
    case MESH_VTX_WEIGHTS:
    case MESH_VTX_MATERIAL:
    case MESH_VTX_COLOR: return "R8G8B8A8_UNORM";
    default: return Encoding(l.uvEnc, true);
  }
}

// The attribute has the compiler check the arguments against the format, which is parameter 2
// after out.
void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...) {
  // Text beyond 255 characters is cut, as a long material list may be; the newline is added
  // afterwards, so the line still ends properly.
  char buf[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  out += buf;
  out += '\n';
}

void RenderInfo(MeshRender& r, std::string& out) {
  Line(out, "kind: MSHR");
  Line(out, "mask: 0x%016" PRIX64, r.flags);
  std::string names;
  for (int b = 0; b < 6; b++)
    if (r.compress >> b & 1) names += std::string(names.empty() ? "" : " ") + CompressNames[b];
  Line(out, "compression: 0x%02X%s%s%s", r.compress, names.empty() ? "" : " (", names.c_str(), names.empty() ? "" : ")");
  const VtxLayout l(r.flags, r.compress);
  Line(out, "vertex size: %d", r.vtxSize());
  Line(out, "layout:");
  for (const Component& c : Components) {
    // A component can be in the mask and still have no offset in the layout; it gets no row.
    if (!(r.flags & c.bit) || l.ofs(c.bit) < 0) continue;
    Line(out, "  %-10s %3d  %s", c.name, l.ofs(c.bit), FormatOf(l, c.bit));
  }
  Line(out, "vertexes: %d", r.vtxs());
  Line(out, "triangles: %d", r.tris);
  Line(out, "quads: 0");
  // Given in bits, so 2-byte indexes print 16; a mesh without indexes prints 0.
  Line(out, "index size: %d", r.ib.indNum ? r.ib.indexSize() * 8 : 0);
  Line(out, "meshlets: %d", r.meshlets.elms());
}

// The levels and parts of a mesh asset, each part with its material slots and counts.
void AssetInfo(const char* kind, Mesh& m, std::string& out) {
  Line(out, "kind: %s", kind);
  Line(out, "levels: %d", m.levels());
  // 64-bit totals, since parts that each fit an int can add up to more.
  int64_t vtxs = 0, tris = 0;
  for (int l = 0; l < m.levels(); l++) {
    MeshLod& lod = m.lod(l);
    Line(out, "level %d: distance^2 %g, parts %d", l, double(lod.dist2), lod.parts.elms());
    for (int p = 0; p < lod.parts.elms(); p++) {
      MeshPart& part = lod.parts[p];
      // The triangle count comes from the GPU mesh when the part's base mesh has none.
      const int v = part.vtxs(), t = part.base.tris ? part.base.tris : part.render.tris;
      std::string materials;
      for (int slot = 0; slot < 5; slot++) {
        const MaterialPtr& ref = part.material(slot);
        if (ref) materials += std::string(materials.empty() ? "" : ", ") + Str8(MaterialCache().name(ref())).text();
      }
      Line(out, "  part %d \"%s\": vertexes %d, triangles %d, materials: %s", p, part.name, v, t,
           materials.empty() ? "none" : materials.c_str());
      vtxs += v;
      tris += t;
    }
  }
  Line(out, "vertexes: %" PRId64, vtxs);
  Line(out, "triangles: %" PRId64, tris);
}

}  // namespace

bool MeshInfo(const std::vector<uint8_t>& bytes, std::string& out, std::string& error) {
  if (bytes.size() < 4 || bytes.size() > size_t(INT32_MAX)) {
    error = bytes.size() < 4 ? "too short for a mesh file" : "too large";
    return false;
  }
  uint32_t magic;
  std::memcpy(&magic, bytes.data(), 4);
  // The magics compare as little-endian numbers: 0x4248534D is stored as the bytes 4D 53 48 42,
  // "MSHB".
  static constexpr struct {
    uint32_t magic;
    const char* kind;
  } Assets[] = {{Mesh::Magic, "MESH"}, {Mesh::LodMagic, "MSHL"}, {0x4248534D, "MSHB"}, {MeshGroup::Magic, "MSHG"}};
  for (const auto& a : Assets) {
    if (magic != a.magic) continue;
    File f(bytes.data(), int(bytes.size()));
    Mesh m;
    if (!m.load(f, Str())) {
      error = std::string("bad ") + a.kind + " body (damaged, truncated or a newer version)";
      return false;
    }
    AssetInfo(a.kind, m, out);
    return true;
  }
  if (magic != MeshRender::Magic) {
    char text[5] = {};
    // Bytes outside 32..126 show as '?', so 00 41 42 43 prints "?ABC" and no control character
    // reaches the terminal. The fifth, zero byte ends the text.
    for (int i = 0; i < 4; i++) text[i] = bytes[size_t(i)] >= 32 && bytes[size_t(i)] < 127 ? char(bytes[size_t(i)]) : '?';
    error = std::string("not a mesh file this tool reads (magic \"") + text + "\")";
    return false;
  }
  File f(bytes.data(), int(bytes.size()));
  MeshRender r;
  if (!r.load(f)) {
    error = "bad MSHR body (damaged, truncated or a version above 13)";
    return false;
  }
  RenderInfo(r, out);
  return true;
}

}  // namespace ovmesh
