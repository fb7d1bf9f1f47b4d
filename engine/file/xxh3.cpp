/*
 * Hashes a memory block with XXH3, treating null like empty input.
 */
#include "engine/file/xxh3.h"

#include <xxhash.h>

namespace OV {

uint64_t XxHash64Mem(const void* data, int size) {
  if (size <= 0 || !data) return XXH3_64bits(nullptr, 0);
  return XXH3_64bits(data, size_t(size));
}

}  // namespace OV
