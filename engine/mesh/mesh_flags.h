// The MESH_ component mask: which per-element arrays a MeshBase holds (one
// bit per array), and the compression bits of a GPU mesh's vertex layout.
#pragma once
#include <cstdint>

namespace OV {

// --- Vertex components ---
inline constexpr uint64_t MESH_VTX_POSITION = 0x1;
inline constexpr uint64_t MESH_VTX_NORMAL = 0x2;
inline constexpr uint64_t MESH_VTX_TANGENT = 0x4;
inline constexpr uint64_t MESH_VTX_BINORMAL = 0x8;
inline constexpr uint64_t MESH_VTX_POSITION2 = 0x10;
inline constexpr uint64_t MESH_VTX_UV0 = 0x20;
inline constexpr uint64_t MESH_VTX_UV1 = 0x40;
inline constexpr uint64_t MESH_VTX_UV2 = 0x80;
inline constexpr uint64_t MESH_VTX_UV3 = 0x100;
inline constexpr uint64_t MESH_VTX_COLOR = 0x200;
inline constexpr uint64_t MESH_VTX_MATERIAL = 0x400;
inline constexpr uint64_t MESH_VTX_BONES = 0x800;
inline constexpr uint64_t MESH_VTX_WEIGHTS = 0x1000;
inline constexpr uint64_t MESH_VTX_SCALAR = 0x2000;
inline constexpr uint64_t MESH_VTX_FLAG = 0x4000;
inline constexpr uint64_t MESH_VTX_DUP = 0x8000;
// --- Edge components ---
inline constexpr uint64_t MESH_EDGE_INDEX = 0x10000;
inline constexpr uint64_t MESH_EDGE_ADJ_FACE = 0x20000;
inline constexpr uint64_t MESH_EDGE_NORMAL = 0x40000;
inline constexpr uint64_t MESH_EDGE_FLAG = 0x80000;
inline constexpr uint64_t MESH_EDGE_ID = 0x100000;
// --- Triangle components ---
inline constexpr uint64_t MESH_TRI_INDEX = 0x200000;
inline constexpr uint64_t MESH_TRI_ADJ_FACE = 0x400000;
inline constexpr uint64_t MESH_TRI_ADJ_EDGE = 0x800000;
inline constexpr uint64_t MESH_TRI_NORMAL = 0x1000000;
inline constexpr uint64_t MESH_TRI_FLAG = 0x2000000;
inline constexpr uint64_t MESH_TRI_ID = 0x4000000;
// --- Quad components ---
inline constexpr uint64_t MESH_QUAD_INDEX = 0x8000000;
inline constexpr uint64_t MESH_QUAD_ADJ_FACE = 0x10000000;
inline constexpr uint64_t MESH_QUAD_ADJ_EDGE = 0x20000000;
inline constexpr uint64_t MESH_QUAD_NORMAL = 0x40000000;
inline constexpr uint64_t MESH_QUAD_FLAG = 0x80000000;
inline constexpr uint64_t MESH_QUAD_ID = 0x100000000;

// --- Groups ---
inline constexpr uint64_t MESH_VTX_ALL = 0xFFFF;
inline constexpr uint64_t MESH_EDGE_ALL = 0x1F0000;
inline constexpr uint64_t MESH_TRI_ALL = 0x7E00000;
inline constexpr uint64_t MESH_QUAD_ALL = 0x1F8000000;
inline constexpr uint64_t MESH_ALL = MESH_VTX_ALL | MESH_EDGE_ALL | MESH_TRI_ALL | MESH_QUAD_ALL;
inline constexpr uint64_t MESH_BASE_REQUIRED = 0x8210001;  // position and the three index arrays
inline constexpr uint64_t MESH_GPU_VTX = 0x3FFF;           // what a GPU vertex can carry
// Duplicate index and every adjacency array: what a rebuild drops.
inline constexpr uint64_t MESH_ADJACENCY = MESH_VTX_DUP | MESH_EDGE_ADJ_FACE | MESH_TRI_ADJ_FACE | MESH_TRI_ADJ_EDGE |
                                           MESH_QUAD_ADJ_FACE | MESH_QUAD_ADJ_EDGE;  // 0x30C28000

// --- Compression of the GPU vertex layout ---
inline constexpr uint8_t MESH_COMPRESS_POS_HALF = 0x01;
inline constexpr uint8_t MESH_COMPRESS_NORMAL = 0x02;
inline constexpr uint8_t MESH_COMPRESS_TANGENT = 0x04;
inline constexpr uint8_t MESH_COMPRESS_UV_HALF = 0x08;
inline constexpr uint8_t MESH_COMPRESS_UV_UNORM16 = 0x10;
inline constexpr uint8_t MESH_COMPRESS_POS_SNORM16 = 0x20;

// Face codes in adjacency arrays: a triangle's index, a quad's index with bit 31 set.
inline constexpr uint32_t FACE_QUAD = 0x80000000u;
inline constexpr int FaceCodeQuad(int quad) { return int(uint32_t(quad) | FACE_QUAD); }

}  // namespace OV
