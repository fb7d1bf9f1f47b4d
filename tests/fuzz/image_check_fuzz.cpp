// The header check of feed pictures. The first byte picks the extension the
// feed named, the rest are the picture's bytes. A refusal always says why;
// bytes that pass have a canvas inside the caps, stay within the byte cap, and
// pass the same with bytes appended (only the header is read), never once cut
// below the header's twelve bytes. "jpg" and "jpeg" read alike.
#include "launcher/feed/image_check.h"
#include "text_checks.h"

using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  static const char* const exts[] = {"png", "webp", "jpg", "jpeg"};
  const std::string ext = exts[data[0] % 4];
  const std::string bytes = ov_fuzz::AsText(data + 1, size - 1);

  std::string error;
  const bool passed = ivn::checkImageBytes(ext, bytes, error);
  Require(passed || !error.empty());
  if (ext == "jpg" || ext == "jpeg") {
    std::string other;
    Require(ivn::checkImageBytes(ext == "jpg" ? "jpeg" : "jpg", bytes, other) == passed);
  }
  if (!passed) return 0;

  int64_t w = 0, h = 0;
  std::string why;
  Require(ivn::imageCanvas(ext, bytes, w, h, why));
  Require(w >= 1 && h >= 1 && w <= ivn::kFeedImageMaxSide && h <= ivn::kFeedImageMaxSide &&
          w * h <= ivn::kFeedImageMaxPixels && bytes.size() <= ivn::kFeedImageMaxBytes);

  int64_t w2 = 0, h2 = 0;
  Require(ivn::imageCanvas(ext, bytes + std::string(64, '\xFF'), w2, h2, why) && w2 == w && h2 == h);
  Require(!ivn::checkImageBytes(ext, bytes.substr(0, 11), why) && !why.empty());
  return 0;
}
