// SoundLowpass: a biquad low-pass in transposed direct form II over a block of
// interleaved PCM, its coefficients moved linearly across the block when the
// amount changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/sound_internal.h"

namespace OV {
namespace {

// Filters a block of PCM in place, one frame at a time. An amount from 0 to 1 becomes normalised
// coefficients; each sample is widened to double, run through the recurrence, then rounded and
// clamped back to its width. The caller's state carries each channel's history, so blocks must
// come in order with the same state, each starting from the amount the last one ended on.
struct Coefs {
  double b0, b1, a1, a2;
};

Coefs For(float v, int frequency) {
  // The cutoff as a fraction of the sample rate: v 0.5 at 48000 Hz gives 0.25 * 24000 / 48000 =
  // 0.125, or 6000 Hz. The limits below keep w off 0 and pi, where alpha is 0 and the filter no
  // longer decays.
  double c = double(1 - v) * double(1 - v) * 24000 / frequency;
  double w = c >= 0.4999 ? 3.1409645 : 2 * M_PI * std::max(c, 0.0001);
  double alpha = std::sin(w) * 0.70710677, a0 = 1 + alpha, cw = std::cos(w);
  return {(1 - cw) / 2 / a0, (1 - cw) / a0, -2 * cw / a0, (1 - alpha) / a0};
}

double RoundAway(double y) { return y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5); }

double Get(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0] - 127.5;
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    // Built in the top 24 bits so the shift back extends the sign: FF FF FF gives -1.
    case 3: return double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8);
    default: { int32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

void Put(uint8_t* p, int bytes, double y) {
  switch (bytes) {
    case 1: p[0] = uint8_t(std::clamp(RoundAway(y + 127.5), 0.0, 255.0)); break;
    case 2: { int16_t v = int16_t(std::clamp(RoundAway(y), -32768.0, 32767.0)); std::memcpy(p, &v, 2); break; }
    case 3: {
      int32_t v = int32_t(std::clamp(RoundAway(y), -8388608.0, 8388607.0));
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      break;
    }
    default: { int32_t v = int32_t(std::clamp(RoundAway(y), -2147483648.0, 2147483647.0)); std::memcpy(p, &v, 4); }
  }
}

}  // namespace

void SoundLowpass(uint8_t* data, int size, int bytes, int channels, int frequency, float from, float to,
                  float state[4]) {
  if (channels < 1 || channels > 2 || bytes < 1 || bytes > 4 || frequency < 1) return;
  int block = bytes * channels, n = size / block;
  Coefs a = For(from, frequency), b = For(to, frequency);
  bool moving = from != to;
  for (int k = 0; k < n; k++) {
    Coefs c = b;
    if (moving) {
      double t = double(k) / n;
      c = {a.b0 + (b.b0 - a.b0) * t, a.b1 + (b.b1 - a.b1) * t, a.a1 + (b.a1 - a.a1) * t, a.a2 + (b.a2 - a.a2) * t};
    }
    for (int ch = 0; ch < channels; ch++) {
      uint8_t* p = data + size_t(k) * block + ch * bytes;
      float& s1 = state[2 * ch];
      float& s2 = state[2 * ch + 1];
      double x = Get(p, bytes);
      double y = c.b0 * x + s1;
      // Needs the old s2, so it comes before s2 is replaced.
      s1 = float(c.b1 * x + s2 - c.a1 * y);
      s2 = float(c.b0 * x - c.a2 * y);
      Put(p, bytes, y);
    }
  }
}

}  // namespace OV
