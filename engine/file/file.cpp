// File: opening, reading, writing, seeking, size changes, windows and copies.
// The encodings live in file_encoding.cpp and the safe save in safe_save.cpp.
//
// OS kinds keep one invariant each: in FILE_OS_READ the buffer holds the bytes
// of positions [pos - buf_pos, pos + buf_len) and the descriptor stands after
// them; in FILE_OS_WRITE it holds buf_len pending bytes that end at pos and the
// descriptor stands where they begin.
#include "engine/file/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/base/alloc.h"
#include "engine/base/mem.h"
#include "engine/base/text.h"
#include "engine/file/file_stream.h"
#include "engine/file/file_system.h"
#include "engine/file/sha256.h"
#include "engine/misc/integer.h"
#include "engine/misc/path.h"

namespace OV {
namespace {

// New files get read and write for everyone the umask allows: data, not programs.
constexpr mode_t NewFileMode = 0666;

// Retries while a signal interrupts the open. Any other failure returns a negative descriptor,
// which callers test for.
int OpenOS(const Str& name, int flags, mode_t mode = 0) {
  Str8 path = PosixPathUTF8(name);
  for (;;) {
    int fd = ::open(path.text(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The bytes a read of at most n may take from what is left: the remainder is
// worked out in 64 bits and may be negative (a window past its data), so it is
// clamped before it becomes a count.
int TakeOf(int64_t left, int n) { return int(std::clamp<int64_t>(left, 0, n)); }

}  // namespace

// --- Opening ---

bool File::needBuffer(int size) {
  // A buffer that is already large enough is kept with its full size, so buf_size_ can exceed what
  // was asked for. Otherwise buf_size_ drops to 0 before the allocation, and a failed one leaves
  // no size claimed for a missing block.
  if (size <= buf_size_ && (buffer_ || size == 0)) return true;
  Free(buffer_);
  buf_size_ = 0;
  if (size <= 0) return true;
  buffer_ = static_cast<uint8_t*>(Alloc(size));
  if (!buffer_) return false;
  buf_size_ = size;
  return true;
}

// Whatever was open is closed first, so a failed open leaves the File at FILE_NONE, not on its
// former source. writable_ stays 0 from close(), which makes putSome refuse to turn this
// descriptor to writing.
bool File::openReadOS(const Str& name, Cipher* cipher, int max_buffer) {
  close();
  if (!name.is()) return false;
  // Links are followed: what a link points to is read, and a dangling link fails.
  int flags = O_RDONLY | O_NONBLOCK;
  int fd = OpenOS(name, flags);
  // The data path is tried only after the plain name fails, so a file in the working directory
  // wins over one of the same name in the data folder.
  if (fd < 0 && DataPath().is() && !IsAbsolutePath(name.text())) {
    char16_t joined[1024];
    JoinPath(joined, DataPath().text(), name.text(), 1024);
    fd = OpenOS(Str(joined), flags);
  }
  if (fd < 0) return false;
  // A folder opens on Linux but has no bytes and no meaningful length.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // A source that cannot seek, such as a pipe, gets length 0. It still opens, but getSome clamps
  // to size_ and so returns no bytes from it.
  off_t end = lseek(fd, 0, SEEK_END);
  int64_t length = end < 0 ? 0 : int64_t(end);
  // The default max_buffer of -1 becomes 4294967295 as unsigned and so sets no cap. A 1000-byte
  // file then asks for 1000 bytes, a 1 MB file for 65536, and an empty one for none.
  uint64_t want = std::min<uint64_t>({uint64_t(length), uint64_t(uint32_t(max_buffer)), uint64_t(OSBufferSize)});
  if (!needBuffer(int(want))) {
    ::close(fd);
    return false;
  }
  lseek(fd, 0, SEEK_SET);
  kind_ = FILE_OS_READ;
  fd_ = fd;
  size_ = full_size_ = length;
  cipher_ = cipher;
  ok = 1;
  return true;
}

// The descriptor is opened for reading as well as writing, which lets getSome switch the same File
// to FILE_OS_READ and putSome switch it back. A final path component that is a symbolic link makes
// the open fail.
bool File::openWriteCommon(const Str& name, Cipher* cipher, bool append) {
  close();
  if (!name.is()) return false;
  // No O_TRUNC here: the lock is taken first, so a file another writer holds is
  // never emptied under it.
  int fd = OpenOS(name, O_RDWR | O_CREAT | O_NOFOLLOW, NewFileMode);
  if (fd < 0) return false;
  // LOCK_NB makes this fail at once instead of waiting when another open of the file holds the
  // lock. The lock belongs to the open descriptor, so the ::close in close() gives it up.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !needBuffer(OSBufferSize)) {
    ::close(fd);
    return false;
  }
  int64_t length = 0;
  if (append) {
    off_t end = lseek(fd, 0, SEEK_END);
    length = end < 0 ? 0 : int64_t(end);
  } else {
    // Devices and pipes have nothing to truncate.
    struct stat st;
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
      ::close(fd);
      return false;
    }
  }
  kind_ = FILE_OS_WRITE;
  writable_ = 1;
  fd_ = fd;
  // Position and size start together at the end of the existing data: 0 after truncation, or 500
  // when appending to a 500-byte file. The descriptor already stands there, as FILE_OS_WRITE
  // requires with an empty buffer.
  pos_ = size_ = full_size_ = length;
  cipher_ = cipher;
  ok = 1;
  return true;
}

bool File::openWrite(const Str& name, Cipher* cipher) { return openWriteCommon(name, cipher, false); }
bool File::openAppend(const Str& name, Cipher* cipher) { return openWriteCommon(name, cipher, true); }

// The block is borrowed: it must outlive this File's use of it, and close() does not free it. The
// const_cast only fits the shared field; writable_ stays 0, so putSome rejects writes.
bool File::openMem(const void* data, int size, Cipher* cipher) {
  close();
  if (size < 0) return false;
  kind_ = FILE_MEM;
  mem_ = static_cast<uint8_t*>(const_cast<void*>(data));
  owns_mem_ = 0;
  size_ = full_size_ = size;
  cipher_ = cipher;
  ok = 1;
  return true;
}

bool File::openWriteMemFixed(int size, Cipher* cipher) {
  if (size < 0) {
    close();
    return false;
  }
  // An owned block of exactly the wanted size is reused. offset_ + full_size_ gives the whole
  // block even inside a window: offset 100 with 400 left is a 500-byte block. Its old bytes are
  // not cleared.
  if (kind_ == FILE_MEM && owns_mem_ && writable_ && offset_ + full_size_ == size) {
    offset_ = 0;
    cipher_offset_ = 0;
    pos_ = 0;
    size_ = full_size_ = size;
    cipher_ = cipher;
    ok = 1;
    return true;
  }
  close();
  kind_ = FILE_MEM;
  writable_ = 1;
  mem_ = static_cast<uint8_t*>(Alloc(size));
  owns_mem_ = 1;
  size_ = full_size_ = size;
  cipher_ = cipher;
  ok = 1;
  return true;
}

bool File::openWriteMemBlocks(int block_size, Cipher* cipher) {
  // The stored block size is compared with the request rounded up to a power of two, so asking for
  // 1000 again matches blocks of 1024 and keeps the first one.
  if (kind_ == FILE_MEM_BLOCKS && blocks_.blockElms() == CeilPow2(uint32_t(std::max(block_size, 1)))) {
    blocks_.clearKeepFirst();
    offset_ = pos_ = size_ = full_size_ = 0;
    cipher_offset_ = 0;
    cipher_ = cipher;
    ok = 1;
    return true;
  }
  close();
  kind_ = FILE_MEM_BLOCKS;
  writable_ = 1;
  // blocks_ shares a union with the other sources, so it is constructed by hand here and destroyed
  // by hand in close(). kind_ records which member is live and must change together with it.
  new (&blocks_) Memb<uint8_t>(std::max(block_size, 1));
  cipher_ = cipher;
  ok = 1;
  return true;
}

File& File::reset() {
  if (kind_ != FILE_MEM_BLOCKS) return *this;
  blocks_.clearKeepFirst();
  ok = 1;
  pos_ = size_ = full_size_ = offset_ = 0;
  cipher_offset_ = 0;
  return *this;
}

// Releases only the union member that kind_ names, then resets the state except the buffer. The
// result of the last writePending is dropped and ok returns to 1, so a caller who must know that
// the data was written calls flush() first.
File& File::close() {
  switch (kind_) {
    case FILE_OS_WRITE:
      writePending();
      [[fallthrough]];
    case FILE_OS_READ:
      ::close(fd_);
      break;
    case FILE_MEM:
      if (owns_mem_) Free(mem_);
      break;
    case FILE_MEM_BLOCKS:
      blocks_.~Memb<uint8_t>();
      break;
    case FILE_STREAM:
      delete stream_;
      break;
  }
  kind_ = FILE_NONE;
  writable_ = 0;
  ok = 1;
  buf_pos_ = buf_len_ = 0;
  cipher_offset_ = 0;
  offset_ = pos_ = size_ = full_size_ = 0;
  pak_ = nullptr;
  cipher_ = nullptr;
  mem_ = nullptr;
  owns_mem_ = 0;
  stream_data_ = nullptr;
  return *this;
}

File& File::del() {
  close();
  Free(buffer_);
  buf_size_ = 0;
  return *this;
}

int64_t File::memUsage() const {
  int64_t usage = buf_size_;
  switch (kind_) {
    case FILE_MEM:
      if (owns_mem_) usage += full_size_;
      break;
    case FILE_MEM_BLOCKS:
      usage += int64_t(blocks_.blockElms()) * blocks_.blocks();
      break;
    case FILE_STREAM:
      usage += stream_->memUsage();
      break;
  }
  return usage;
}

// --- Descriptor helpers ---

void File::decipher(void* data, int size, int64_t at) {
  if (cipher_ && size > 0) cipher_->decrypt(data, data, size, int32_t(at + cipher_offset_));
}

// Continues after short writes and interrupted calls. A result below n means that the descriptor
// stopped accepting data, and the caller must keep or account for the rest.
int File::writeOut(const uint8_t* data, int n) {
  int done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, data + done, size_t(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += int(w);
  }
  return done;
}

bool File::writePending() {
  if (kind_ != FILE_OS_WRITE || buf_len_ <= 0) return true;
  int w = writeOut(buffer_, buf_len_);
  if (w == buf_len_) {
    buf_len_ = 0;
    return true;
  }
  // After a partial write the descriptor has advanced by w, so the remaining bytes must start the
  // buffer. With 10 pending and 4 written, 6 stay pending, still end at pos, and a later call
  // retries them.
  Copy(buffer_, buffer_ + w, int64_t(buf_len_ - w));
  buf_len_ -= w;
  return false;
}

bool File::seekDescriptor(int64_t p) {
  off_t r = lseek(fd_, off_t(offset_ + p), SEEK_SET);
  if (r < 0) return false;
  pos_ = int64_t(r) - offset_;
  return pos_ == p;
}

// --- Reading ---

int File::getOSRead(uint8_t* dest, int n) {
  int done = 0;
  while (done < n) {
    if (buf_len_ > 0) {
      int take = std::min(buf_len_, n - done);
      Copy(dest + done, buffer_ + buf_pos_, int64_t(take));
      buf_pos_ += take;
      buf_len_ -= take;
      pos_ += take;
      done += take;
      continue;
    }
    int rest = n - done;
    // Requests of at least half the buffer skip it and read straight into dest: with 65536 bytes,
    // 32768 goes direct and 32767 refills. A File without a buffer takes this path for each read.
    if (rest >= buf_size_ / 2) {
      ssize_t r = ::read(fd_, dest + done, size_t(rest));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      decipher(dest + done, int(r), pos_);
      buf_pos_ = 0;  // the buffer no longer holds bytes before pos
      pos_ += r;
      done += int(r);
      continue;
    }
    // The bound is full_size_, not size_, so read-ahead may run past the end of a window. Those
    // bytes stay valid for reads after unlimit.
    int want = TakeOf(full_size_ - pos_, buf_size_);
    if (want <= 0) break;
    ssize_t r = ::read(fd_, buffer_, size_t(want));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    decipher(buffer_, int(r), pos_);
    buf_pos_ = 0;
    buf_len_ = int(r);
  }
  return done;
}

int File::getSome(void* dest, int n) {
  int64_t avail = size_ - pos_;
  // Requests are cut to what size_ leaves, which is how a window set by limit ends reads early. A
  // position beyond the end gives a negative avail and returns 0.
  if (n > avail) n = int(std::max<int64_t>(avail, 0));
  if (n <= 0) return 0;
  if (!dest) {
    int64_t old = pos_;
    pos(pos_ + n);
    return int(pos_ - old);
  }
  uint8_t* d = static_cast<uint8_t*>(dest);
  int64_t old = pos_;
  switch (kind_) {
    case FILE_OS_WRITE:
      // Pending bytes must reach the file before anything is read back. Afterwards the buffer is
      // empty and the descriptor stands at pos, which is what FILE_OS_READ expects.
      if (!discardBuffer(true)) return 0;
      kind_ = FILE_OS_READ;
      getOSRead(d, n);
      break;
    case FILE_OS_READ:
      getOSRead(d, n);
      break;
    case FILE_MEM: {
      // A window (File::limit) may claim more than the block holds; the block
      // itself is the bound.
      n = TakeOf(full_size_ - pos_, n);
      if (n <= 0) return 0;
      const uint8_t* src = mem_ + offset_ + pos_;
      if (cipher_) cipher_->decrypt(d, src, n, int32_t(pos_ + cipher_offset_));
      else Copy(d, src, int64_t(n));
      pos_ += n;
      break;
    }
    case FILE_MEM_BLOCKS: {
      n = TakeOf(full_size_ - pos_, n);
      if (n <= 0) return 0;
      int done = 0;
      uint32_t per_block = blocks_.blockElms();
      while (done < n) {
        uint64_t at = uint64_t(offset_ + pos_);
        // The mask gives the place inside a block, which needs a power-of-two block size. With
        // blocks of 256, position 1000 is byte 232 of its block, so 24 bytes can be copied before
        // the next one.
        int in_block = int(per_block - (at & (per_block - 1)));
        int take = std::min(in_block, n - done);
        Copy(d + done, &blocks_[int(at)], int64_t(take));
        decipher(d + done, take, pos_);
        pos_ += take;
        done += take;
      }
      break;
    }
    case FILE_STREAM: {
      int done = 0;
      while (done < n) {
        if (buf_len_ <= 0) {
          stream_->refill(*this);
          if (buf_len_ <= 0) break;
        }
        int take = std::min(buf_len_, n - done);
        Copy(d + done, stream_data_ + buf_pos_, int64_t(take));
        decipher(d + done, take, pos_);
        buf_pos_ += take;
        buf_len_ -= take;
        pos_ += take;
        done += take;
      }
      break;
    }
  }
  return int(pos_ - old);
}

// With 5 bytes left and 8 asked for, dest gets the 5 and then 3 zeros, so a caller that tests ok
// later does not work on uninitialised bytes. A count of 0 or less succeeds and leaves ok alone.
bool File::get(void* dest, int n) {
  if (n <= 0) return true;
  int got = getSome(dest, n);
  if (got == n) return true;
  if (dest) Zero(static_cast<uint8_t*>(dest) + got, int64_t(n - got));
  ok = 0;
  return false;
}

bool File::getNoZero(void* dest, int n) {
  if (n <= 0) return true;
  if (getSome(dest, n) == n) return true;
  ok = 0;
  return false;
}

// --- Writing ---

int File::putOSWrite(const uint8_t* src, int n) {
  if (buf_size_ <= 0) return 0;
  int done = 0;
  // Large plain writes bypass the buffer, but only when nothing is pending, or they would overtake
  // earlier bytes. Ciphered data cannot go this way because src is const and encryption needs the
  // buffer as its destination.
  if (!cipher_ && src && buf_len_ == 0 && n >= buf_size_) {
    done = writeOut(src, n);
    pos_ += done;
    return done;
  }
  while (done < n) {
    int room = buf_size_ - buf_len_;
    int take = std::min(room, n - done);
    uint8_t* at = buffer_ + buf_len_;
    if (!src) Zero(at, int64_t(take));
    else if (cipher_) cipher_->encrypt(at, src + done, take, int32_t(pos_ + cipher_offset_));
    else Copy(at, src + done, int64_t(take));
    buf_len_ += take;
    pos_ += take;
    done += take;
    // Bytes count as written once buffered, so a disk error can surface in a later put or flush.
    // After a failed write the unwritten bytes remain in the buffer.
    if (buf_len_ == buf_size_ && !writePending()) break;
  }
  return done;
}

int File::putSome(const void* src, int n) {
  if (n <= 0) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int64_t old = pos_;
  switch (kind_) {
    case FILE_OS_READ:
      if (!writable_) return 0;
      // Read-ahead leaves the descriptor beyond pos, so it is moved back before writing. Otherwise
      // the new bytes would land after the read-ahead.
      discardBuffer(false);
      kind_ = FILE_OS_WRITE;
      putOSWrite(s, n);
      break;
    case FILE_OS_WRITE:
      putOSWrite(s, n);
      break;
    case FILE_MEM: {
      if (!writable_) return 0;
      // Fixed memory does not grow: the write is cut at the nearer of the window's end and the
      // block's end, and put reports the shortfall.
      int64_t room = std::min(size_, full_size_) - pos_;
      if (n > room) n = int(std::max<int64_t>(room, 0));
      if (n <= 0) return 0;
      uint8_t* dest = mem_ + offset_ + pos_;
      if (!s) Zero(dest, int64_t(n));
      else if (cipher_) cipher_->encrypt(dest, s, n, int32_t(pos_ + cipher_offset_));
      else Copy(dest, s, int64_t(n));
      pos_ += n;
      break;
    }
    case FILE_MEM_BLOCKS: {
      int64_t need = offset_ + pos_ + n;
      if (need > blocks_.elms()) blocks_.setNum(int(need));
      uint32_t per_block = blocks_.blockElms();
      int done = 0;
      while (done < n) {
        uint64_t at = uint64_t(offset_ + pos_);
        int in_block = int(per_block - (at & (per_block - 1)));
        int take = std::min(in_block, n - done);
        uint8_t* dest = &blocks_[int(at)];
        if (!s) Zero(dest, int64_t(take));
        else if (cipher_) cipher_->encrypt(dest, s + done, take, int32_t(pos_ + cipher_offset_));
        else Copy(dest, s + done, int64_t(take));
        pos_ += take;
        done += take;
      }
      break;
    }
    default:
      return 0;
  }
  // Writing past the end extends the size, while overwriting earlier bytes leaves it alone.
  if (pos_ > size_) size_ = pos_;
  if (size_ > full_size_) full_size_ = size_;
  return int(pos_ - old);
}

bool File::put(const void* src, int n) {
  if (n <= 0) return true;
  if (putSome(src, n) == n) return true;
  ok = 0;
  return false;
}

bool File::flush() { return writePending(); }

bool File::discardBuffer(bool flush) {
  if (kind_ == FILE_OS_WRITE) {
    if (buf_len_ <= 0) return true;
    if (flush && !writePending()) ok = 0;
  } else if (kind_ == FILE_OS_READ) {
    if (buf_pos_ + buf_len_ <= 0) return true;
  } else {
    return true;
  }
  int64_t logical = pos_;
  // pos_ is first set to where the descriptor really stands, so that pos() sees a difference and
  // seeks. Reading at 100 with 50 bytes ahead gives 150; writing at 100 with 30 unflushed bytes
  // gives 70. Both then seek to 100.
  pos_ += kind_ == FILE_OS_WRITE ? -int64_t(buf_len_) : int64_t(buf_len_);
  buf_pos_ = buf_len_ = 0;
  return pos(logical);
}

// --- Seeking, size, windows ---

bool File::pos(int64_t p) {
  if (p == pos_) return true;
  if (p < 0) return false;
  switch (kind_) {
    case FILE_MEM:
    case FILE_MEM_BLOCKS:
      pos_ = p;
      return true;
    case FILE_OS_READ: {
      int64_t d = p - pos_;
      // A target inside the buffer only moves its indexes. At position 100 with buf_pos_ 20 and
      // buf_len_ 50, targets 80 to 150 need no system call.
      if (d > 0 ? d <= buf_len_ : -d <= buf_pos_) {
        buf_pos_ += int32_t(d);
        buf_len_ -= int32_t(d);
        pos_ = p;
        return true;
      }
      buf_pos_ = buf_len_ = 0;
      return seekDescriptor(p);
    }
    case FILE_OS_WRITE:
      // Pending bytes belong at the old position, so they are written before the descriptor moves.
      // If that fails they are dropped and ok is cleared, because they would otherwise be written
      // at the new place.
      if (!writePending()) {
        ok = 0;
        buf_len_ = 0;
      }
      return seekDescriptor(p);
    case FILE_STREAM: {
      int64_t d = p - pos_;
      if (d < 0) {
        // A stream can step back only within the bytes still in its buffer. Going forward decodes
        // and discards, and if the data runs out the position stays where it stopped.
        if (-d > buf_pos_) return false;
        buf_pos_ += int32_t(d);
        buf_len_ -= int32_t(d);
        pos_ = p;
        return true;
      }
      while (pos_ < p) {
        if (buf_len_ <= 0) {
          stream_->refill(*this);
          if (buf_len_ <= 0) return false;
        }
        int take = int(std::min<int64_t>(buf_len_, p - pos_));
        buf_pos_ += take;
        buf_len_ -= take;
        pos_ += take;
      }
      return true;
    }
  }
  return false;
}

bool File::size(int64_t n) {
  if (n == size_) return true;
  // Resizing is refused inside a window that starts past 0, since n would count from the window's
  // start and not from the file's.
  if (n < 0 || offset_ != 0) return false;
  switch (kind_) {
    case FILE_OS_READ:
    case FILE_OS_WRITE: {
      if (!writePending()) ok = 0;
      if (ftruncate(fd_, off_t(n)) != 0) break;
      size_ = full_size_ = n;
      // Read-ahead may hold bytes beyond the new end, so it is dropped. The position itself is
      // kept, even when it now lies past the end.
      discardBuffer(false);
      break;
    }
    case FILE_MEM:
      if (owns_mem_) {
        void* block = mem_;
        Realloc(block, n, full_size_);
        mem_ = static_cast<uint8_t*>(block);
        size_ = full_size_ = n;
      } else if (n <= full_size_) {
        size_ = n;  // a borrowed block can be viewed shorter, never longer
      }
      break;
    case FILE_MEM_BLOCKS:
      blocks_.setNum(int(n));
      size_ = full_size_ = n;
      break;
  }
  return size_ == n;
}

// Makes the current position the window's 0. At 100 of 500 bytes, a limit of 40 gives offset 100,
// pos 0, size 40 and full size 400. The cipher offset grows by 100 too, so each byte keeps its
// cipher position.
File& File::limit(int64_t& saved_size, int64_t& saved_pos, int64_t new_size) {
  saved_size = size_;
  saved_pos = pos_;
  size_ = new_size;
  offset_ += saved_pos;
  cipher_offset_ += int32_t(saved_pos);
  pos_ -= saved_pos;
  full_size_ -= saved_pos;
  return *this;
}

// Reverses limit but keeps the progress made: 40 bytes read in a window opened at 100 leave pos at
// 140. Nested windows must be undone innermost first, each with its own saved values.
File& File::unlimit(int64_t& saved_size, int64_t& saved_pos) {
  size_ = saved_size;
  offset_ -= saved_pos;
  cipher_offset_ -= int32_t(saved_pos);
  pos_ += saved_pos;
  full_size_ += saved_pos;
  saved_pos = 0;
  return *this;
}

File& File::cipher(Cipher* cipher) {
  // The read buffer already holds deciphered bytes, so they are turned back with the old cipher
  // and deciphered with the new one. The bytes before pos are included because a backward seek can
  // return to them.
  if (kind_ == FILE_OS_READ && buf_pos_ + buf_len_ > 0 && cipher != cipher_) {
    int n = buf_pos_ + buf_len_;
    int at = int32_t(pos_ - buf_pos_ + cipher_offset_);
    if (cipher_) cipher_->encrypt(buffer_, buffer_, n, at);
    if (cipher) cipher->decrypt(buffer_, buffer_, n, at);
  }
  cipher_ = cipher;
  return *this;
}

File& File::cipherOffset(int offset) {
  if (kind_ == FILE_OS_READ && buf_pos_ + buf_len_ > 0 && cipher_ && offset != cipher_offset_) {
    int n = buf_pos_ + buf_len_;
    int64_t start = pos_ - buf_pos_;
    cipher_->encrypt(buffer_, buffer_, n, int32_t(start + cipher_offset_));
    cipher_->decrypt(buffer_, buffer_, n, int32_t(start + offset));
  }
  cipher_offset_ = offset;
  return *this;
}

// --- Copying ---

bool File::copyChunks(File& dest, int64_t n, SHA256* hasher) {
  // A negative n means everything up to the end. The copy of 300000 bytes runs as 131072, 131072
  // and 37856.
  if (n < 0) n = size_ - pos_;
  if (n <= 0) return true;
  uint8_t* chunk = static_cast<uint8_t*>(Alloc(int64_t(CopyChunk)));
  bool copied = true;
  while (n > 0) {
    int want = int(std::min<int64_t>(n, CopyChunk));
    int got = getSome(chunk, want);
    if (got != want) {
      ok = 0;
      copied = false;
    }
    // After a short read the bytes that did arrive are still written before the loop stops. The
    // hasher sees only chunks that were read and written in full.
    if (got > 0 && dest.putSome(chunk, got) != got) {
      dest.ok = 0;
      copied = false;
    }
    if (!copied) break;
    if (hasher) hasher->update(chunk, got);
    n -= got;
  }
  Free(chunk);
  return copied;
}

bool File::copyTo(File& dest, int64_t n) { return copyChunks(dest, n, nullptr); }

bool File::copyToHashed(File& dest, SHA256& hasher, int64_t n) { return copyChunks(dest, n, &hasher); }

bool File::readAll(Mems<uint8_t>& data) {
  // An owned, unciphered block read from its start moves into the array
  // whole, and the array's old block becomes this File's.
  if (kind_ == FILE_MEM && owns_mem_ && !cipher_ && offset_ == 0 && pos_ == 0 && size_ <= INT32_MAX) {
    uint8_t* block = mem_;
    int32_t count = int32_t(size_);
    // count goes in as this block's size and is then used as the size of the block received. pos
    // stays 0 here, while the reading path below leaves it at the end of the data.
    data.swapBlock(block, count);
    mem_ = block;
    size_ = full_size_ = count;
    ok = 1;
    return true;
  }
  int64_t n = std::max<int64_t>(size_ - pos_, 0);
  if (n > INT32_MAX) {
    ok = 0;
    return false;
  }
  data.setNumDiscard(int(n));
  return get(data.data(), int(n));
}

}  // namespace OV
