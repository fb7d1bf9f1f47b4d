// Plain decode loops over the codec libraries, the references the readers are
// held to (apart from the tests: vorbisfile's names clash with theirs).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ov_ref {

std::vector<uint8_t> VorbisLoop(const std::string& path);
std::vector<uint8_t> OpusLoop(const std::string& path, int channels);  // stereo or mono

}  // namespace ov_ref
