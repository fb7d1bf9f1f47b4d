// Expands one compressed patch object into exactly the size the manifest
// names: a frame that holds fewer or more bytes, is cut short, or is followed
// by anything fails, and out is left empty.
#pragma once
#include <cstdint>
#include <string>

namespace ivninstall {

bool DecodeZstdExact(const std::string& compressed, int64_t expectedSize, std::string& out, std::string* error);

}  // namespace ivninstall
