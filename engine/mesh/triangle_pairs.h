// Internal: the face adjacency of plain triangles, for setAdjacencies and
// optimize.
#pragma once
#include <cstdint>

namespace OV::mesh {

// Triangles alone, every corner a vertex below vtxs and none repeated in a
// face (else false): every side paired with the face across it when its
// partner does not depend on the order of pairing, the one side v -> n
// meeting the one side n -> v (adj: 3 per face, empty on entry, as the slots
// without a partner stay). False when any
// side has a partner to choose among candidates (the general pairing's work,
// adj then partly written) or when the counts do not fit.
bool PairTriangleSides(const int* ind, uint32_t tris, uint32_t vtxs, int* adj, int empty = -1);

}  // namespace OV::mesh
