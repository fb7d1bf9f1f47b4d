// The operating system's source of random bytes (the kernel's generator).
#pragma once
#include <cstddef>

namespace platform {

// Fills size bytes; false when the source could not supply them all.
bool SystemRandomBytes(void* dest, size_t size);

}  // namespace platform
