// CopySelected: packs the selected elements of an array, in order, into dest.
#pragma once
#include "engine/memory/mem_ptr.h"

namespace OV {

// A flag byte of exactly 1 selects its element; nothing when dest or src is null.
void CopySelected(void* dest, const void* src, CMemPtr<bool> selection, int elm_size);

}  // namespace OV
