// What every sound target checks: the input, as a file, opened as a sound
// stream. A failed open leaves nothing playing (no kind, reads give nothing);
// a good one states a format the mixer takes, reads to its end in pieces no
// larger than asked (never past a size it states, for the readers that keep
// to it), reads nothing more once it has ended, and seeks.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/sound/sound_stream.h"
#include "scratch.h"

namespace ov_fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// The file the stream reads, one per process.
inline const std::string& SoundPath() {
  static const std::string path = [] {
    OV::InitSoundStreamCallbacks();
    return ScratchFolder("sound") + "/input";
  }();
  return path;
}

inline void WriteInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(SoundPath().c_str(), "wb");
  Require(f != nullptr);
  Require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

// Reads up to limit bytes in pieces of n; the bytes read.
inline int64_t ReadOn(OV::SoundStream& s, int n, int64_t limit) {
  static std::vector<uint8_t> buf(1 << 16);
  int64_t total = 0;
  for (int got; total < limit && (got = s.read(buf.data(), n)) > 0;) {
    Require(got <= n);
    total += got;
  }
  return total;
}

inline bool KeepsToSize(uint8_t kind) {
  return kind == OV::SOUND_RAW || kind == OV::SOUND_SND_OPUS;
}

inline void CheckSound(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  OV::SoundStream s;
  if (!s.open(OV::Str(SoundPath().c_str()))) {
    uint8_t probe[64];
    Require(s.kind() == OV::SOUND_NONE && s.read(probe, sizeof(probe)) <= 0);
    return;
  }
  Require(s.kind() != OV::SOUND_NONE);
  Require(s.channels() >= 1 && s.channels() <= 2 && s.bytes() >= 1 && s.bytes() <= 4);
  Require(s.frequency() >= 1 && s.frequency() <= 192000 && s.block() == s.bytes() * s.channels());
  Require(s.bitRate() >= 0);
  (void)s.length();
  // Enough for any few-KiB input; a decoder that makes more is looping.
  const int64_t limit = int64_t(64) << 20;
  const int piece = s.block() * 1000;
  int64_t total = ReadOn(s, piece, limit);
  if (s.size() >= 0 && KeepsToSize(s.kind())) Require(total <= s.size());
  if (total < limit) Require(ReadOn(s, piece, 1) == 0);  // ended: nothing more
  // Seeks: the start, the middle, one block before the end, past the end.
  int64_t end = s.size() >= 0 ? s.size() : total;
  for (int64_t to : {int64_t(0), end / 2 / s.block() * s.block(), end - s.block(), end + s.block()}) {
    if (to < 0) continue;
    if (s.pos(to)) {
      Require(s.pos() == to);
      ReadOn(s, s.block() * 64, int64_t(1) << 20);
    }
  }
  s.close();
  Require(s.kind() == OV::SOUND_NONE);
}

}  // namespace ov_fuzz
