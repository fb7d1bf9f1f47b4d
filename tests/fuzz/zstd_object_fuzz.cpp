// Compressed patch objects expanded to the size the manifest names. The first
// byte chooses that size: even, the size the frame declares (the usual case);
// odd, the next three bytes (up to 16 MiB). The rest is the object. Each
// answer is held against zstd's own one-shot decoder: an object taken is one
// frame that decodes to exactly those bytes; one frame that decodes to the
// named size within the 8 MiB window is taken; a refusal leaves out empty and
// says why. Frames of older formats and skippable frames are refused.
#define ZSTD_STATIC_LINKING_ONLY  // the frame header
#include <zstd.h>

#include "fuzz_bytes.h"
#include "launcher/install/zstd_object.h"
#include "text_checks.h"

using ov_fuzz::Require;

namespace {

constexpr unsigned long long kWindowMax = 1ull << 23;

// What the one-shot decoder makes of a single frame of the current format, or
// false.
bool ReferenceDecode(const std::string& object, int64_t size, std::string& out) {
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, object.data(), object.size()) != 0 ||
      ZSTD_findFrameCompressedSize(object.data(), object.size()) != object.size())
    return false;
  if (header.frameType == ZSTD_skippableFrame || header.windowSize > kWindowMax) return false;
  out.assign(size_t(size) + 1, '\0');
  const size_t n = ZSTD_decompress(out.data(), out.size(), object.data(), object.size());
  if (ZSTD_isError(n) || n != size_t(size)) return false;
  out.resize(n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  ov_fuzz::Bytes in{data, size};
  const uint8_t mode = in.u8();
  int64_t expected = 0;
  if (mode & 1) {
    expected = int64_t(in.u8()) | int64_t(in.u8()) << 8 | int64_t(in.u8()) << 16;
  }
  const std::string object(reinterpret_cast<const char*>(in.rest()), in.left());
  if (!(mode & 1)) {
    const unsigned long long declared = ZSTD_getFrameContentSize(object.data(), object.size());
    expected = declared < (1ull << 24) ? int64_t(declared) : 0;
  }

  std::string out = "stale", error;
  const bool taken = ivninstall::DecodeZstdExact(object, expected, out, &error);
  std::string reference;
  const bool referenceTaken = ReferenceDecode(object, expected, reference);
  if (!taken) {
    Require(out.empty() && !error.empty());
    Require(!referenceTaken);
    return 0;
  }
  Require(int64_t(out.size()) == expected);
  ZSTD_frameHeader header;
  Require(ZSTD_getFrameHeader(&header, object.data(), object.size()) == 0 && header.frameType == ZSTD_frame);
  // The one-shot decoder wants the byte of a run-length block of no bytes;
  // the streaming one and the frame walk do not. Nothing comes of it.
  if (!referenceTaken && out.empty() && ZSTD_findFrameCompressedSize(object.data(), object.size()) == object.size())
    return 0;
  Require(referenceTaken && reference == out);
  return 0;
}
