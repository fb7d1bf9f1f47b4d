// MD5 of one memory block (the digest in the usual byte order). Used where a
// stable identifier is derived from a name, not for security.
#pragma once
#include <array>
#include <cstdint>

namespace OV {

std::array<uint8_t, 16> MD5Mem(const void* data, int size);  // size <= 0: the digest of no input

}  // namespace OV
