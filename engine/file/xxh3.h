// The 64-bit XXH3 hash of a memory block (seed 0, the library's default
// secret): a fast fingerprint for diagnostics, not a digest.
#pragma once
#include <cstdint>

namespace OV {

uint64_t XxHash64Mem(const void* data, int size);  // size <= 0: the hash of no input

}  // namespace OV
