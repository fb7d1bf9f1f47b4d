/*
 * Decides from the first bytes of a picture whether it is the format its extension claims and
 * whether its canvas fits the feed's caps. imageCanvas checks the signature and passes the bytes
 * to the PNG, WebP or JPEG reader, and checkImageBytes adds the byte, side and pixel limits. Only
 * headers are read; no pixel is decoded.
 */
#include "launcher/feed/image_check.h"

#include <cstring>

namespace ivn {

namespace {

// Goes through unsigned char because a plain char may be signed, and 0xFF would then widen to a
// huge value. None of these readers checks bounds; the caller must have tested the size.
uint32_t u8(const std::string& b, size_t at) { return static_cast<unsigned char>(b[at]); }
uint32_t be16(const std::string& b, size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }
uint32_t le16(const std::string& b, size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
uint32_t le24(const std::string& b, size_t at) { return le16(b, at) | u8(b, at + 2) << 16; }
uint32_t be32(const std::string& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
bool tagAt(const std::string& b, size_t at, const char* tag) { return b.compare(at, 4, tag) == 0; }

bool pngSize(const std::string& b, int64_t& w, int64_t& h) {
  if (b.size() < 24 || !tagAt(b, 12, "IHDR")) return false;
  // The cast turns a side of 2^31 or more negative, and checkImageBytes then refuses it as below
  // 1.
  w = int32_t(be32(b, 16));
  h = int32_t(be32(b, 20));
  return true;
}

// false with error set for an animation; false alone for no readable header.
bool webpSize(const std::string& b, int64_t& w, int64_t& h, std::string& error) {
  if (b.size() < 30) return false;
  if (tagAt(b, 12, "VP8X")) {
    if (u8(b, 20) & 2) {
      error = "animated WebP";
      return false;
    }
    // VP8X stores each side less one in 24 bits, so stored 799 means 800. The height's last byte
    // is at 29, which the 30-byte test covers.
    w = 1 + int64_t(le24(b, 24));
    h = 1 + int64_t(le24(b, 27));
    return true;
  }
  if (tagAt(b, 12, "VP8L")) {
    if (u8(b, 20) != 0x2F) return false;
    // VP8L packs both sides less one into 14 bits each, the width lowest: a field of 0x3FFF means
    // 16384.
    const uint32_t bits = u8(b, 21) | u8(b, 22) << 8 | u8(b, 23) << 16 | u8(b, 24) << 24;
    w = 1 + int64_t(bits & 0x3FFF);
    h = 1 + int64_t((bits >> 14) & 0x3FFF);
    return true;
  }
  if (tagAt(b, 12, "VP8 ")) {
    if (u8(b, 23) != 0x9D || u8(b, 24) != 0x01 || u8(b, 25) != 0x2A) return false;
    w = le16(b, 26) & 0x3FFF;
    h = le16(b, 28) & 0x3FFF;
    return true;
  }
  return false;
}

bool isStartOfFrame(uint32_t marker) {
  // The three codes left out lie in the same range but carry tables or are reserved, not a frame
  // size.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers from byte 2; every step moves forward, so the walk ends.
bool jpegSize(const std::string& b, int64_t& w, int64_t& h) {
  size_t at = 2;
  while (b.size() - at >= 4) {
    if (u8(b, at) != 0xFF) return false;
    const uint32_t marker = u8(b, at + 1);
    if (marker == 0xFF) {
      at += 1;
      continue;
    }
    // These markers stand alone with no length field, so reading one would take the next marker
    // for a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    // Image end or scan data before any frame header: no size can follow.
    if (marker == 0xD9 || marker == 0xDA) return false;
    const uint32_t length = be16(b, at + 2);
    if (length < 2) return false;
    if (isStartOfFrame(marker)) {
      if (b.size() - at < 9) return false;
      h = be16(b, at + 5);
      w = be16(b, at + 7);
      return true;
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
    // leads to 20. The test below keeps at under the size, so the subtraction in the loop
    // condition cannot wrap.
    at += length + 2;
    if (at >= b.size()) return false;
  }
  return false;
}

}  // namespace

// An extension other than "webp" or "png" is read as JPEG. The 12 bytes required first cover the
// "WEBP" tag at offset 8; w and h hold a size only when this returns true.
bool imageCanvas(const std::string& ext, const std::string& bytes, int64_t& w, int64_t& h, std::string& error) {
  if (bytes.size() < 12) {
    error = "bytes are not a " + ext;
    return false;
  }
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  bool signature;
  if (ext == "webp")
    signature = tagAt(bytes, 0, "RIFF") && tagAt(bytes, 8, "WEBP");
  else if (ext == "png")
    signature = bytes.compare(0, 8, kPng, 8) == 0;
  else
    signature = u8(bytes, 0) == 0xFF && u8(bytes, 1) == 0xD8;
  if (!signature) {
    error = "bytes are not a " + ext;
    return false;
  }
  std::string animated;
  const bool sized = ext == "png" ? pngSize(bytes, w, h) : ext == "webp" ? webpSize(bytes, w, h, animated)
                                                                          : jpegSize(bytes, w, h);
  if (!sized) error = !animated.empty() ? animated : "no readable " + ext + " header";
  return sized;
}

bool checkImageBytes(const std::string& ext, const std::string& bytes, std::string& error) {
  if (bytes.size() > kFeedImageMaxBytes) {
    error = "over " + std::to_string(kFeedImageMaxBytes) + " bytes";
    return false;
  }
  int64_t w = 0, h = 0;
  if (!imageCanvas(ext, bytes, w, h, error)) return false;
  // The sides are tested before the product, so w * h is formed only from values within the side
  // cap.
  if (w < 1 || h < 1 || w > kFeedImageMaxSide || h > kFeedImageMaxSide || w * h > kFeedImageMaxPixels) {
    error = "canvas " + std::to_string(w) + "x" + std::to_string(h) + " over the " + std::to_string(kFeedImageMaxSide) +
            " px / " + std::to_string(kFeedImageMaxPixels / 1048576) + " Mpx cap";
    return false;
  }
  return true;
}

}  // namespace ivn
