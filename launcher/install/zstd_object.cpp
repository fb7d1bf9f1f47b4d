#include "launcher/install/zstd_object.h"

#include <zstd.h>

#include <cstdint>
#include <memory>
#include <new>

namespace ivninstall {

namespace {

// Objects are compressed with windows of at most 8 MiB; a frame that asks for
// more is refused by the decoder instead of reserving its window.
constexpr int kWindowLogMax = 23;

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

bool fail(std::string& out, std::string* error, const std::string& message) {
  std::string().swap(out);
  if (error != nullptr) *error = message;
  return false;
}

bool isCurrentFrame(const std::string& compressed) {
  if (compressed.size() < 4) return false;
  const auto byte = [&](int i) { return uint32_t(uint8_t(compressed[size_t(i)])) << (8 * i); };
  return (byte(0) | byte(1) | byte(2) | byte(3)) == ZSTD_MAGICNUMBER;  // little-endian
}

}  // namespace

bool DecodeZstdExact(const std::string& compressed, int64_t expectedSize, std::string& out, std::string* error) {
  out.clear();
  if (expectedSize < 0) return fail(out, error, "bad size");
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return fail(out, error, "zstd: out of memory");
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kWindowLogMax);

  // Objects are frames of the current format only: the library's decoders of
  // older formats and its skippable frames are not for patch data.
  if (!isCurrentFrame(compressed)) return fail(out, error, "not a zstd frame");
  const unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return fail(out, error, "not a zstd frame");
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != static_cast<unsigned long long>(expectedSize)) {
    return fail(out, error,
                "zstd frame holds " + std::to_string(declared) + " bytes, the manifest says " +
                    std::to_string(expectedSize));
  }
  try {
    out.resize(static_cast<size_t>(expectedSize));
  } catch (const std::bad_alloc&) {
    return fail(out, error, "zstd: out of memory");
  } catch (const std::length_error&) {
    return fail(out, error, "zstd: out of memory");
  }

  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  for (;;) {
    const size_t r = ZSTD_decompressStream(dctx.get(), &dst, &in);
    if (ZSTD_isError(r)) return fail(out, error, std::string("zstd: ") + ZSTD_getErrorName(r));
    if (r == 0) break;
    if (dst.pos < dst.size) {
      if (in.pos == in.size) return fail(out, error, "zstd frame is truncated");
      continue;
    }
    // Output full but the frame goes on: it may only end, producing nothing.
    char scratch[1];
    ZSTD_outBuffer extra{scratch, sizeof scratch, 0};
    const size_t r2 = ZSTD_decompressStream(dctx.get(), &extra, &in);
    if (ZSTD_isError(r2) || extra.pos != 0 || r2 != 0) {
      return fail(out, error, "zstd frame holds more bytes than the manifest says");
    }
    break;
  }
  if (dst.pos < out.size()) return fail(out, error, "zstd frame holds fewer bytes than the manifest says");
  if (in.pos < in.size) return fail(out, error, "trailing bytes after the zstd frame");
  return true;
}

}  // namespace ivninstall
