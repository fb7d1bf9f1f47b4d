// Small helpers shared by the Download tests.
#pragma once
#include <string>

#include "engine/net/download.h"

namespace OVTest {

// Polls as an owner does (wait 100 ms between checks) until the download is
// done or failed, or the deadline passes (the download is then stopped).
inline int Finish(OV::Download& d, int deadline_ms = 10000) {
  for (int waited = 0; waited < deadline_ms; waited += 100) {
    uint8_t s = d.state;
    if (s == OV::Download::DONE || s == OV::Download::ERROR) break;
    d.wait(100);
  }
  uint8_t s = d.state;
  if (s != OV::Download::DONE && s != OV::Download::ERROR) d.stop();
  d.wait(-1);
  return d.state;
}

inline std::string Body(const OV::Download& d) {
  if (!d.data) return std::string();
  return std::string(reinterpret_cast<const char*>(d.data), size_t(d.size.load()));
}

inline OV::Str Url(const std::string& s) { return OV::Str(s.c_str()); }

}  // namespace OVTest
