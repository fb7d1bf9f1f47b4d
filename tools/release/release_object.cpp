// Streams the source once through SHA-256 and (optionally) zstd, writing a
// plain and a compressed candidate side by side; the smaller one becomes the
// object, so memory stays flat for files of any size.
#include "tools/release/release_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace ivnrelease {
namespace {

// Size of the read buffer, 4 MiB. Each running storeObject call holds one, so memory grows with
// the number of threads and not with the size of the files.
constexpr size_t kChunk = 4 << 20;

// Shared by all threads of the process. Together with the process id it gives every storeObject
// call its own temporary name, even when two threads store equal files.
std::atomic<uint64_t> gTempCounter{0};

bool setError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// Reads errno when it runs, so call it straight after the call that failed, before anything else
// can change errno.
std::string errnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// write() may take fewer bytes than asked, so this goes on from where it stopped and retries after
// a signal. A result of 0 counts as failure, which keeps the loop from spinning. With n == 0 it
// succeeds without writing, which pump relies on when zstd has no output yet.
bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// High half of each byte first: 0xa5 becomes "a5", and a 32-byte digest 64 digits.
std::string hexOf(const unsigned char* digest, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += kHex[digest[i] >> 4];
    s += kHex[digest[i] & 15];
  }
  return s;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Write errors can surface as late as close(), so the result counts before a file is renamed
  // into place. fd is cleared first so that the destructor doesn't close the same number again.
  bool closeChecked() {
    int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Removes whichever temporary files are still there when a store ends early.
struct TempFiles {
  // An empty name means there is nothing to remove.
  std::string plain, packed;
  ~TempFiles() {
    if (!plain.empty()) ::unlink(plain.c_str());
    if (!packed.empty()) ::unlink(packed.c_str());
  }
};

}  // namespace

bool storeObject(const std::string& sourcePath, const std::string& filesDir, const ObjectOptions& options,
                 StoredObject& out, std::string* error) {
  out = StoredObject();
  Fd in;
  // O_NOFOLLOW refuses a source that is itself a link. The type and size are then taken from the
  // open descriptor, so they belong to the file that is read, even if the path is replaced
  // meanwhile.
  in.fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in.fd < 0) return setError(error, errnoText("cannot open", sourcePath));
  struct stat st;
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return setError(error, "not a regular file: " + sourcePath);
  const uint64_t expected = uint64_t(st.st_size);
  // An empty file is always stored plain, with zsize 0.
  const bool compress = options.compress && expected > 0;

  // The temporaries live in filesDir itself, so the final rename stays on one file system and the
  // object appears under its hash complete or not at all.
  const std::string stem = filesDir + "/.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter++);
  TempFiles temps;
  temps.plain = stem;
  Fd plain, packed;
  plain.fd = ::open(temps.plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (plain.fd < 0) return setError(error, errnoText("cannot create", temps.plain));

  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx;
  if (compress) {
    temps.packed = stem + ".zst";
    packed.fd = ::open(temps.packed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (packed.fd < 0) return setError(error, errnoText("cannot create", temps.packed));
    cctx.reset(ZSTD_createCCtx());
    if (!cctx) return setError(error, "zstd: out of memory");
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, options.level);
    // Levels up to 19 stay within 2^23; the ultra levels would exceed the patcher's window.
    if (options.level > 19) ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, kMaxWindowLog);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
    // Workers are used only above 64 MiB (67108864 bytes); a file of exactly that size is still
    // compressed inline.
    if (options.zstdThreads > 0 && expected > (64u << 20))
      ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, options.zstdThreads);
    // In streaming mode zstd can't know the length when it writes the frame header. The pledge
    // supplies it, and zstd reports an error if the input turns out different.
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), expected);
  }

  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return setError(error, "SHA-256 unavailable");

  std::vector<char> buffer(kChunk);
  std::vector<char> zbuffer(compress ? ZSTD_CStreamOutSize() : 0);
  uint64_t total = 0, zsize = 0;
  // Feeds one piece to zstd and drains the output to the packed file. With ZSTD_e_continue it ends
  // once the input is consumed, though zstd may still hold data back; with ZSTD_e_end it ends only
  // when zstd reports 0 bytes left to flush.
  auto pump = [&](const char* data, size_t n, ZSTD_EndDirective mode) -> bool {
    ZSTD_inBuffer input{data, n, 0};
    for (;;) {
      ZSTD_outBuffer output{zbuffer.data(), zbuffer.size(), 0};
      size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(left)) return setError(error, std::string("zstd: ") + ZSTD_getErrorName(left));
      if (!writeAll(packed.fd, zbuffer.data(), output.pos)) return setError(error, errnoText("cannot write", temps.packed));
      zsize += output.pos;
      const bool finished = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
      if (finished) return true;
    }
  };
  for (;;) {
    ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return setError(error, errnoText("cannot read", sourcePath));
    if (n == 0) break;
    total += uint64_t(n);
    // Checked before the chunk is used, because the size from fstat has already been pledged to
    // zstd.
    if (total > expected) return setError(error, "file grew while it was read: " + sourcePath);
    EVP_DigestUpdate(md.get(), buffer.data(), size_t(n));
    if (!writeAll(plain.fd, buffer.data(), size_t(n))) return setError(error, errnoText("cannot write", temps.plain));
    if (compress && !pump(buffer.data(), size_t(n), ZSTD_e_continue)) return false;
  }
  if (total != expected) return setError(error, "file shrank while it was read: " + sourcePath);
  // Flushes what zstd still holds and closes the frame. zsize is final only after this, so the
  // comparison of sizes has to come later.
  if (compress && !pump(nullptr, 0, ZSTD_e_end)) return false;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestLen = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &digestLen) != 1 || digestLen != 32) return setError(error, "SHA-256 failed");
  out.sha256 = hexOf(digest, digestLen);
  out.size = int64_t(total);
  if (!plain.closeChecked()) return setError(error, errnoText("cannot write", temps.plain));
  if (compress && !packed.closeChecked()) return setError(error, errnoText("cannot write", temps.packed));

  // Compression must pay for itself; an object the same size or larger ships plain.
  const bool usePacked = compress && zsize < total;
  // The name is the hash of the uncompressed bytes in both forms. With total 1000, a zsize of 999
  // gives "<hash>.zst", while 1000 gives the plain "<hash>".
  const std::string finalPath = filesDir + "/" + out.sha256 + (usePacked ? ".zst" : "");
  out.zsize = usePacked ? int64_t(zsize) : 0;
  // On reuse both temporaries go with temps. Two threads with equal files may both find nothing
  // here; the later rename then replaces the object with one of the same content.
  if (exists(finalPath)) {
    out.reused = true;
    return true;
  }
  std::string& chosen = usePacked ? temps.packed : temps.plain;
  if (::rename(chosen.c_str(), finalPath.c_str()) != 0) return setError(error, errnoText("cannot store", finalPath));
  // The chosen file now has its final name, so only the losing candidate is left for temps to
  // remove.
  chosen.clear();
  return true;
}

}  // namespace ivnrelease
