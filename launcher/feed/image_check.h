// The header check every feed picture passes before the interface may load
// it: the type its extension names, a readable canvas size within the caps,
// and no animation. Only header bytes are read; nothing is decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ivn {

inline constexpr size_t kFeedImageMaxBytes = 2097152;
inline constexpr int32_t kFeedImageMaxSide = 4096;
inline constexpr int64_t kFeedImageMaxPixels = 8388608;

// ext: "png", "webp", or anything else for JPEG. False with error set when
// the bytes are refused.
bool checkImageBytes(const std::string& ext, const std::string& bytes, std::string& error);

// The signature and the canvas size from the header, before the caps.
bool imageCanvas(const std::string& ext, const std::string& bytes, int64_t& width, int64_t& height,
                 std::string& error);

}  // namespace ivn
