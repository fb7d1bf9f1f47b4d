// One GET from a patch origin: an "http://" or "https://" URL prefix, or a
// local folder. Used for the manifest, its signature and every object.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace ivn {

// out receives the body of origin + relPath. The GET gives up on cancel, on
// its time limit, or when more than maxBytes arrive (-1: no limit). counter,
// when given, holds the bytes of this GET while it runs and gets them back
// when it ends. A local folder is read whole, without limits or counting.
bool patchGet(const std::string& origin, const std::string& relPath, std::string& out, unsigned timeoutMs,
              const std::atomic<bool>* cancel, std::atomic<int64_t>* counter, int64_t maxBytes);

bool isHttpOrigin(const std::string& origin);

}  // namespace ivn
