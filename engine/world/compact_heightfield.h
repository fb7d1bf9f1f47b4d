// The compact heightfield of a navigation cell: its raw stored form
// (SaveChf/LoadChf), the LZMA-compressed form kept in files
// (SetChfCompressed), the removal of spans that nothing can walk on, and the
// release of its arrays.
//
// LoadChf reads hostile bytes: every count is held against the bytes left,
// and every cell range and neighbour link is checked against the arrays
// before anything walks the spans.
#pragma once
#include <cstdint>

#include <recastnavigation/Recast.h>
#include <recastnavigation/RecastAlloc.h>

#include "engine/memory/mems.h"

namespace OV {

class File;

// Frees the arrays (rcFree) and zeroes every field.
void FreeChf(rcCompactHeightfield& chf);

bool SaveChf(const rcCompactHeightfield& chf, File& f);
bool LoadChf(rcCompactHeightfield& chf, File& f);  // false leaves chf empty

// True when the cells' span ranges lie inside the span array, in order and
// apart, and every link leads to a span of the neighbouring cell.
bool ChfValid(const rcCompactHeightfield& chf);

// The raw form compressed with LZMA at level 9; a failed compression ends the
// program ("SetChfCompressed").
void SetChfCompressed(const rcCompactHeightfield& chf, Mems<uint8_t>& out);

// The largest raw form a compressed heightfield may expand to (a cell built
// here is a few MiB at most).
constexpr int64_t MaxRawChfBytes = int64_t(64) << 20;

// Drops the spans of area 0, relinking the kept ones (a link past 62 or to a
// span that no longer connects becomes "not connected").
void RemoveNullSpans(rcCompactHeightfield& chf);

}  // namespace OV
