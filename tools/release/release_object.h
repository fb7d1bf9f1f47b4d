// One game file as a content-addressed object of a patch origin: read once,
// hashed with SHA-256 and, where that makes it smaller, compressed into one
// zstd frame that records its content size. The object lands in filesDir as
// "<sha256>" (plain) or "<sha256>.zst" (compressed); a second file with the
// same bytes reuses the object already there.
#pragma once
#include <cstdint>
#include <string>

namespace ivnrelease {

struct ObjectOptions {
  bool compress = true;
  int level = 3;        // zstd level; 20 and up are capped to the patcher's 8 MiB window
  int zstdThreads = 0;  // zstd's own workers within one large object; 0 compresses inline
};

struct StoredObject {
  std::string sha256;  // 64 lower-case hex digits of the file's bytes
  int64_t size = 0;
  int64_t zsize = 0;   // 0: stored plain
  bool reused = false; // the object was already in filesDir
};

bool storeObject(const std::string& sourcePath, const std::string& filesDir, const ObjectOptions& options,
                 StoredObject& out, std::string* error);

// The largest zstd window the patcher accepts, as a log2.
inline constexpr int kMaxWindowLog = 23;

}  // namespace ivnrelease
