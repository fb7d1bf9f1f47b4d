// Opening files by name through the Pak archives: the lookup in a PakSet, the
// positioning of a File on one entry's stored bytes inside its archive's file
// or memory, the entry's decompression and the layering of the two ciphers
// (the archive's over its stored bytes, the caller's over the entry's own).
#include <unistd.h>

#include <algorithm>

#include "engine/file/file.h"
#include "engine/file/pak.h"
#include "engine/file/pak_lookup.h"
#include "engine/file/pak_set.h"

namespace OV {

bool File::openRead(const Str& name, Cipher* cipher) {
  PakLookup found;
  if (FindInPakSet(Paks, name, found)) return openPakEntryDecompressed(*found.file, *found.pak, cipher, nullptr, false);
  return openReadOS(name, cipher, -1);
}

bool File::openReadEx(const Str& name, Cipher* cipher, bool& processed, bool allow_stream) {
  processed = false;
  PakLookup found;
  if (FindInPakSet(Paks, name, found))
    return openPakEntryDecompressed(*found.file, *found.pak, cipher, &processed, allow_stream);
  return openReadOS(name, cipher, -1);
}

bool File::openPakSet(const Str& name, PakSet& paks, Cipher* cipher, bool* processed, bool allow_stream) {
  if (processed) *processed = false;
  PakLookup found;
  if (FindInPakSet(paks, name, found))
    return openPakEntryDecompressed(*found.file, *found.pak, cipher, processed, allow_stream);
  close();
  return false;
}

bool File::reuseArchiveDescriptor(const Pak& pak, int64_t at, uint32_t stored_size) {
  if (kind_ != FILE_OS_READ || writable_ || pak_ != &pak) return false;
  if (!needBuffer(int(std::min<uint32_t>(stored_size, OSBufferSize)))) return false;
  buf_pos_ = buf_len_ = 0;
  ok = 1;
  return lseek(fd_, off_t(at), SEEK_SET) == off_t(at);
}

bool File::openPakEntry(const PakFile& e, const Pak& pak) {
  if (e.removed()) {
    close();
    return false;
  }
  int64_t at = pak.dataBase() + e.offset;
  int32_t cipher_offset = pak.perFileCipher() ? 0 : int32_t(pak.cipherBase() + e.offset);

  if (pak.sourceKind() == FILE_OS_READ) {
    if (!reuseArchiveDescriptor(pak, at, e.stored_size)) {
      if (at < 0 || !openReadOS(pak.name(), pak.cipher(), int(e.stored_size))) {
        close();
        return false;
      }
      if (lseek(fd_, off_t(at), SEEK_SET) != off_t(at)) {
        close();
        return false;
      }
      pak_ = &pak;
    }
  } else if (pak.sourceKind() == FILE_MEM && pak.memory()) {
    // A truncated archive (loaded as incomplete) may list data past its block:
    // such an entry is refused rather than read from beyond it.
    if (at < 0 || at + int64_t(e.stored_size) > pak.memorySize()) {
      close();
      return false;
    }
    openMem(pak.memory(), int(std::min<int64_t>(pak.memorySize(), INT32_MAX)), nullptr);
    pak_ = &pak;
  } else {
    close();
    return false;
  }
  offset_ = at;
  pos_ = 0;
  size_ = full_size_ = e.stored_size;
  cipher_ = pak.cipher();
  cipher_offset_ = cipher_offset;
  return true;
}

bool File::openPakEntryDecompressed(const PakFile& e, const Pak& pak, Cipher* cipher, bool* processed,
                                    bool allow_stream) {
  if (processed) *processed = false;
  if (!openPakEntry(e, pak)) return false;
  bool decoded = false, copied = false;
  if (e.compression) {
    if (!decompress(e.compression, e.size, allow_stream)) {
      close();
      return false;
    }
    decoded = true;
  }
  if (cipher) {
    if (!decoded && cipher_) {
      // The archive's cipher runs by archive position; the caller's must run
      // from the entry's first byte, so the plain bytes are taken into memory.
      File plain;
      if (size_ > INT32_MAX || !plain.openWriteMemFixed(int(size_)) || !copyTo(plain) || !plain.pos(0)) {
        close();
        return false;
      }
      swapState(plain);
      plain.close();
      copied = true;
    } else {
      cipher_offset_ = 0;
    }
    this->cipher(cipher);
  }
  if (processed) *processed = decoded || copied;
  return true;
}

}  // namespace OV
