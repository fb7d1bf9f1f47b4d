// Simplification of bounded meshes made from the input (layout in
// simplify_bytes.h): NaN and infinite positions, zero-area and non-manifold
// faces, corners that name no vertex. Every run must end, and the result
// must be triangles whose corners name its own vertexes.
#include <cstdint>

#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_part.h"
#include "engine/mesh/simplify.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/simplify_bytes.h"

namespace {

using namespace OV;

// Takes bytes in the order the seed writer puts them: three counts, the vertexes, then triangle
// and quad corners. Moving a read shifts the meaning of every byte after it, so existing seeds
// would describe other meshes.
void Read(ov_fuzz::Bytes& in, MeshBase& m, uint8_t comps) {
  const int vtxs = in.u8() % 65, tris = in.u8() % 129, quads = in.u8() % 17;
  uint64_t flags = 0;
  if (comps & 1) flags |= MESH_VTX_NORMAL;
  if (comps & 2) flags |= MESH_VTX_UV0 | MESH_VTX_TANGENT | MESH_VTX_BINORMAL;
  if (comps & 4) flags |= MESH_VTX_COLOR;
  if (comps & 8) flags |= MESH_VTX_BONES | MESH_VTX_WEIGHTS;
  if (comps & 16) flags |= MESH_VTX_UV1;
  m.create(vtxs, 0, tris, quads, flags);
  for (int i = 0; i < vtxs; i++) {
    m.vtxPos[i].set(ov_fuzz::ByteToCoord(in.u8()), ov_fuzz::ByteToCoord(in.u8()), ov_fuzz::ByteToCoord(in.u8()));
    // Byte 128 gives 0, 255 gives 1 and 0 gives about -1.008; nothing normalizes the result, so
    // lengths vary.
    if (m.vtxNrm) m.vtxNrm[i].set((in.u8() - 128) / 127.f, (in.u8() - 128) / 127.f, (in.u8() - 128) / 127.f);
    if (m.vtxUV[0]) m.vtxUV[0][i] = Vec2(in.u8() / 64.f, in.u8() / 64.f);
    // Fixed directions that take no input bytes, which is why the layout has no entry for them.
    if (m.vtxTan) m.vtxTan[i].set(1, 0, 0), m.vtxBin[i].set(0, 0, 1);
    if (m.vtxColor) {
      const uint8_t c = in.u8();
      m.vtxColor[i] = Color(c, uint8_t(255 - c), 128, 255);
    }
    if (m.vtxBones) {
      const uint8_t bone = in.u8(), w = in.u8();
      // Two neighbouring bones, wrapping from 7 to 0, with weights that add up to 255.
      m.vtxBones[i] = {uint16_t(bone % 8), uint16_t((bone + 1) % 8), 0, 0};
      m.vtxWeights[i] = {w, uint8_t(255 - w), 0, 0};
    }
    if (m.vtxUV[1]) m.vtxUV[1][i] = Vec2(in.u8() / 64.f, in.u8() / 64.f);
  }
  // The 2 also keeps the modulus above zero: with no vertexes, range is 2 and every corner is
  // dangling.
  const int range = vtxs + 2;
  for (int t = 0; t < tris; t++) m.triInd[t].set(in.u8() % range, in.u8() % range, in.u8() % range);
  for (int q = 0; q < quads; q++) m.quadInd[q].set(in.u8() % range, in.u8() % range, in.u8() % range, in.u8() % range);
}

// Traps unless the mesh is triangles only, with each corner in 0 to vtxs - 1.
void Check(const MeshBase& m) {
  if (m.quads || m.edges) __builtin_trap();
  for (int t = 0; t < m.tris; t++)
    for (int k = 0; k < 3; k++) {
      const int v = (&m.triInd[t].x)[k];
      if (v < 0 || v >= m.vtxs) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  ov_fuzz::Bytes in{data, size};
  const uint8_t options = in.u8();
  SimplifySettings s;
  s.keep_border = options & 1;
  s.split_normals_at_uv_seams = options & 2;
  s.intensity = in.u8() / 255.f;
  const uint8_t max_error = in.u8();
  // Byte 32, as in the grid seeds, gives 2; 254 gives 15.875.
  s.max_error = max_error == 255 ? INFINITY : max_error / 16.f;
  if (options & 4) s.weight_uv = 1, s.weight_normal = 1, s.weight_skin = 1;
  if (options & 8) s.max_uv = 0.1f, s.max_normal_angle = 0.5f, s.max_skin = 0.1f;
  if (options & 64) s.max_flip_angle = PI;
  const uint8_t comps = in.u8();
  if (!(options & 16)) {
    MeshBase m, out;
    Read(in, m, comps);
    m.simplify(s, &out);
    // At intensity 0 the run only has to return; its output is not checked.
    if (s.intensity > 0) Check(out);
    return 0;
  }
  MeshLod lod;
  lod.create(2);
  Read(in, lod.parts[0].base, comps);
  // Continues where part 0 stopped, with the component bits shifted so the parts can differ: 3
  // gives part 0 normals and UV0, part 1 normals only.
  Read(in, lod.parts[1].base, comps >> 1);
  const float weights[2] = {1, 0};
  MeshLod dest;
  lod.simplify(s, &dest, options & 32 ? CMemPtr<float>(weights, 2) : CMemPtr<float>());
  if (s.intensity > 0)
    for (const MeshPart& p : dest.parts) Check(p.base);
  return 0;
}
