// ReorderFacesForCache: a strip-growing face order for a small FIFO vertex
// cache. Faces are walked across shared edges, and a run restarts at a
// remembered branch once going on would cost more than the cache allows.
#pragma once
#include <cstdint>

namespace OV {

// Status codes (0 is success).
inline constexpr uint32_t REORDER_OUT_OF_MEMORY = 0x80000002;
inline constexpr uint32_t REORDER_NO_SUBSETS = 0x80000003;     // or a subset with no faces
inline constexpr uint32_t REORDER_NO_STORAGE = 0x80000005;     // subset working storage missing
inline constexpr uint32_t REORDER_ALL_EMPTY = 0x80000008;      // every subset is empty
inline constexpr uint32_t REORDER_OUT_OF_RANGE = 0x8000FFFF;   // a neighbour or subset past the faces
inline constexpr uint32_t REORDER_SUBSET_OVERFLOW = 0x80070216;  // subset start + size above 2^32 - 2

// indices: 3 corners per face (-1 unused); adjacency: the face across edge k
// (corners k -> k+1) per face, -1 for none; attributes: a subset id per face
// (runs of equal ids are processed separately) or null for one subset.
// faceRemap receives, per output position, the old face placed there (-1 at
// positions left empty: faces with a -1 corner are placed nowhere).
uint32_t ReorderFacesForCache(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency,
                              const uint32_t* attributes, int32_t* faceRemap, uint32_t vertexCache,
                              uint32_t restart);

// The same order for triangles whose corners are vertexes below vtxs, none
// repeated in a face, with the adjacency setAdjacencies pairs for them (each
// side with at most one face across it, the other way round, both listing the
// other) and no attributes: what such input holds is not checked again. pairs:
// faceCount + 1 records of 3, faceCount standing for none (the last record
// all none); the walk uses and changes them in place.
uint32_t ReorderPairedTriangles(const int32_t* indices, uint32_t faceCount, uint32_t vtxs, uint32_t* pairs,
                                int32_t* faceRemap, uint32_t vertexCache, uint32_t restart);

}  // namespace OV
