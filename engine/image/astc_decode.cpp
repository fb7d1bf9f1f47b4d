// ASTC decoding through astc-encoder: one configuration per (sRGB, block
// size), a decompressing context per call (single-threaded, or one that all
// pool workers share for a level of 4096 blocks or more; contexts are kept
// for later calls once a call is done with them), and the decoded
// texels written straight into an RGBA destination of the source's gamma, or
// through a buffer and converted into any other.
#include <astcenc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/image/astc_codec.h"
#include "engine/image/copy_context.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "engine/memory/memt.h"
#include "engine/misc/lock.h"
#include "engine/misc/thread_pool.h"

namespace OV {

namespace {

constexpr int PoolBlocks = 4096;     // levels of at least this many blocks use the pool
constexpr int BandTexels = 1 << 20;  // texels decoded at a time through the buffer

// The configurations by [sRGB][block width][block height], made on first use,
// and the decompressing contexts no call is using, kept for the next one
// (building a context's block tables is the costly part of a small decode).
struct IdleContext {
  astcenc_context* context;
  int key, threads;
};
struct ASTCContexts {
  RecursiveLock lock;
  astcenc_config configs[2][9][9];
  bool made[2][9][9] = {};
  std::vector<IdleContext> idle;
};
ASTCContexts& Contexts() {
  static ASTCContexts* cache = new ASTCContexts;  // decoders may still run while statics go
  return *cache;
}

int Key(int bw, int bh, bool srgb) { return (srgb ? 81 : 0) + bw * 9 + bh; }

// The configuration for a block size; null when astc-encoder refuses it.
const astcenc_config* GetASTCConfig(int bw, int bh, bool srgb) {
  if (bw > 8 || bh > 8) return nullptr;
  ASTCContexts& c = Contexts();
  RecursiveLockGuard guard(c.lock);
  astcenc_config& config = c.configs[srgb][bw][bh];
  if (!c.made[srgb][bw][bh]) {
    astcenc_profile profile = srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR;
    if (astcenc_config_init(profile, unsigned(bw), unsigned(bh), 1, 0.0f, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
        ASTCENC_SUCCESS)
      return nullptr;
    c.made[srgb][bw][bh] = true;
  }
  return &config;
}

// A context for one call: an idle one of the same key and thread count, or a new one.
astcenc_context* TakeContext(const astcenc_config& config, int key, int threads) {
  ASTCContexts& c = Contexts();
  {
    RecursiveLockGuard guard(c.lock);
    for (size_t i = 0; i < c.idle.size(); i++)
      if (c.idle[i].key == key && c.idle[i].threads == threads) {
        astcenc_context* context = c.idle[i].context;
        c.idle.erase(c.idle.begin() + long(i));
        return context;
      }
  }
  astcenc_context* context = nullptr;
  return astcenc_context_alloc(&config, unsigned(threads), &context) == ASTCENC_SUCCESS ? context : nullptr;
}

void GiveBackContext(astcenc_context* context, int key, int threads) {
  if (!context) return;
  ASTCContexts& c = Contexts();
  RecursiveLockGuard guard(c.lock);
  c.idle.push_back({context, key, threads});
}

struct Job {
  astcenc_context* context = nullptr;
  int key = 0, threads = 0;  // what the context was made for
  const uint8_t* data = nullptr;
  size_t length = 0;
  astcenc_image image{};
  astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  std::atomic<bool> ok{true};

  ~Job() { GiveBackContext(context, key, threads); }
};

void DecompressASTCWorker(int, void* user, int thread_index) {
  Job& job = *static_cast<Job*>(user);
  if (astcenc_decompress_image(job.context, job.data, job.length, &job.image, &job.swizzle, unsigned(thread_index)) !=
      ASTCENC_SUCCESS)
    job.ok = false;
}

bool IsRGBA8(int t) { return t == IMAGE_R8G8B8A8 || t == IMAGE_R8G8B8A8_SRGB; }

// Decoded texels into a destination of another layout or gamma: stored values
// when the gamma agrees, else converted through linear light.
// texels: rows y0 .. y0 + h - 1 of the level, w wide.
void StoreTexels(Image& d, const uint8_t* texels, int w, int y0, int h, int z, bool src_srgb) {
  int cw = std::min(d.lw(), w), ch = std::min(d.lh() - y0, h);
  bool dst_srgb = IsSRGB(d.type);
  bool rows = d.type == d.hwType && IsRGBA8(d.type) && dst_srgb == src_srgb;
  for (int r = 0; r < ch; r++) {
    const uint8_t* s = texels + size_t(r) * w * 4;
    int y = y0 + r;
    if (rows) {
      std::memcpy(d.lockData + size_t(z) * d.pitch2 + size_t(y) * d.pitch, s, size_t(cw) * 4);
      continue;
    }
    for (int x = 0; x < cw; x++, s += 4) {
      Color c(s[0], s[1], s[2], s[3]);
      if (dst_srgb == src_srgb) {
        d.setColor3D(x, y, z, c);
        continue;
      }
      Vec4 v = src_srgb ? SRGBColorToLinear(c) : Vec4(c.r, c.g, c.b, c.a) / 255.0f;
      d.setColorVec3D(x, y, z, dst_srgb ? LinearToSRGB(v) : v);
    }
  }
}

}  // namespace

bool DecompressASTC(const Image& src, Image& dest, int max_mips) {
  int st = src.hwType;
  if (!IsASTC(st)) return false;
  bool srgb = IsSRGB(st);
  if (!dest.is() && !dest.create(src.size.x, src.size.y, src.size.z, srgb ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8,
                                 AsSoft(src.mode), src.mips, true))
    return false;
  if (dest.size != src.size) return false;
  int bw = ImageTI(st).blockWidth, bh = ImageTI(st).blockHeight;
  const astcenc_config* config = GetASTCConfig(bw, bh, srgb);
  if (!config) return false;

  Image& s = const_cast<Image&>(src);
  Job job;
  job.key = Key(bw, bh, srgb);
  Memt<uint32_t, 16384> pixels;
  Memt<uint8_t, 65536> packed;
  int n = std::min({int(src.mips), int(dest.mips), max_mips});
  for (int m = n - 1; m >= 0; m--) {
    int w = PaddedWidth(src.hwSize.x, src.hwSize.y, m, st), h = PaddedHeight(src.hwSize.x, src.hwSize.y, m, st);
    int across = w / bw, down = h / bh;
    int threads = int64_t(across) * down >= PoolBlocks ? GetImageThreads().workers() + 1 : 1;
    if (!job.context || threads != job.threads) {
      GiveBackContext(job.context, job.key, job.threads);
      job.context = TakeContext(*config, job.key, threads);
      job.threads = threads;
      if (!job.context) return false;
    }
    for (int f = dest.faces() - 1; f >= 0; f--) {
      if (!s.lockRead(m, std::min(f, src.faces() - 1))) return false;
      if (!dest.lock(LOCK_WRITE, m, f)) {
        s.unlock();
        return false;
      }
      // Straight into the destination only when its layout and gamma are the source's.
      bool direct = dest.type == dest.hwType && IsRGBA8(dest.type) && IsSRGB(dest.type) == srgb &&
                    dest.lw() == w && dest.lh() == h && dest.pitch == uint32_t(w) * 4;
      // Through the buffer a band of block rows at a time, so no level needs a
      // second whole-picture buffer.
      int band = direct ? down : std::max(1, std::min(down, BandTexels / (w * bh)));
      if (!direct) pixels.setNum(w * band * bh);
      bool ok = true;
      for (int z = std::min(s.ld(), dest.ld()) - 1; z >= 0 && ok; z--) {
        const uint8_t* data = s.lockData + size_t(z) * s.pitch2;
        size_t row = size_t(across) * 16;
        if (s.pitch != row) {
          packed.setNum(int(row * down));
          for (int y = 0; y < down; y++) std::memcpy(packed.data() + y * row, data + size_t(y) * s.pitch, row);
          data = packed.data();
        }
        for (int by = 0; by < down && ok; by += band) {
          int rows = std::min(band, down - by);
          void* out = direct ? static_cast<void*>(dest.lockData + size_t(z) * dest.pitch2) : pixels.data();
          job.data = data + size_t(by) * row;
          job.length = row * rows;
          job.image.dim_x = unsigned(w), job.image.dim_y = unsigned(rows * bh), job.image.dim_z = 1;
          job.image.data_type = ASTCENC_TYPE_U8;
          job.image.data = &out;
          job.ok = true;
          if (threads > 1) {
            astcenc_decompress_reset(job.context);
            GetImageThreads().processIndexes(threads, DecompressASTCWorker, &job);
          } else {
            DecompressASTCWorker(0, &job, 0);
          }
          ok = job.ok;
          if (ok && !direct)
            StoreTexels(dest, reinterpret_cast<const uint8_t*>(pixels.data()), w, by * bh, rows * bh, z, srgb);
        }
      }
      dest.unlock();
      s.unlock();
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace OV
