// Unpacking an app bundle's zip into a stage folder, without ever writing
// outside it: names are checked before anything is made, every folder is
// entered through its descriptor without following links, and nothing is
// made that a hostile archive could use to reach elsewhere.
#pragma once
#include <cstdint>
#include <string>

namespace ivn {

enum class UnpackResult {
  Ok,
  Corrupt,  // unreadable, truncated, encrypted or an unknown method
  Invalid,  // a layout no bundle has: names, links or types refused, or too big
};

struct UnpackLimits {
  size_t maxEntries = 200000;
  uint64_t maxBytes = uint64_t(8) << 30;  // unpacked total
};

// Refused: absolute names, "." or ".." components, names that are not UTF-8,
// repeated names, names through a link (or file) made before, links that are
// absolute or lead out of the stage, hard links, devices, FIFOs and sockets.
// Modes keep their owner bits and lose setuid, setgid, sticky and
// group/world write. On failure reason says why; the stage may hold a part.
UnpackResult unpackZip(const std::string& zip, const std::string& stage, std::string& reason,
                       const UnpackLimits& limits = {});

}  // namespace ivn
