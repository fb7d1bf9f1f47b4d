// Unpacking an app bundle's zip into a stage folder, without ever writing
// outside it: names are checked before anything is made, every folder is
// entered through its descriptor without following links, and nothing is
// made that a hostile archive could use to reach elsewhere.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/apps/bundle_seal.h"

namespace ivn {

enum class UnpackResult {
  Ok,
  Corrupt,  // unreadable, truncated, encrypted or an unknown method
  Invalid,  // a layout no bundle has: names, links or types refused, or too big
};

struct UnpackLimits {
  size_t maxEntries = 200000;             // entries and the folders their names imply
  uint64_t maxBytes = uint64_t(8) << 30;  // unpacked total, as declared and as written
  int maxDepth = SealMaxDepth + 2;        // name components: the bundle, then the seal walk's folders
  int64_t freeBytes = -1;                 // free space of the stage's volume; -1: not checked
  int64_t reserveBytes = 0;               // left free on that volume
};

// Every header is read before anything is written: refused then are absolute
// names, "." or ".." components, names that are not UTF-8 or too deep,
// repeated names, names through a link or a file, links that are absolute or
// lead out of the stage through any link of the archive, hard links, devices,
// FIFOs and sockets, too many entries, and declared sizes past the cap or the
// free space less the reserve. While writing, an entry that grows past its
// declared size stops the unpacking. Modes keep their owner bits and lose
// setuid, setgid, sticky and group/world write. On failure reason says why;
// the stage may hold a part.
UnpackResult unpackZip(const std::string& zip, const std::string& stage, std::string& reason,
                       const UnpackLimits& limits = {});

}  // namespace ivn
