// The memory behind vertex and index buffers and the lock protocol both
// share. With the GPU device a buffer is a host-visible Metal buffer that a
// lock maps in place; without it, a block of CPU memory. Write and
// read-write locks of a Metal buffer first swap in a fresh buffer and retire
// the old one, so the CPU never writes into memory a submitted command may
// still read; read and append locks map the buffer as it is.
#pragma once
#include <cstdint>

namespace OV {

struct MetalBuffer;

// Whether buffers made on the calling thread must live in CPU memory; nothing
// asks for that, so it is false. The mesh code tests it before uploading.
bool BuffersInCPUMemory();

// Called first by every mesh release; it does nothing.
inline void NoOp() {}

class BufStorage {
 public:
  bool dynamic = false;      // made for frequent rewriting
  uint8_t lockMode = 0;      // LOCK_NONE .. LOCK_APPEND
  int32_t lockCount = 0;     // nested locks
  uint8_t* data = nullptr;   // the CPU memory; with a Metal buffer, its contents while locked
  MetalBuffer* buffer = nullptr;

  bool hasMemory() const { return buffer || data; }
  // Lock modes 1..4; a nested lock only in a compatible mode. Null when
  // refused, when there is nothing to map or when a fresh buffer cannot be had.
  void* lock(int mode);
  void* lockInPlace() { return lock(1); }  // a read lock, which never replaces the buffer
  void unlock();

 protected:
  BufStorage() = default;
  ~BufStorage() = default;
  BufStorage(const BufStorage&) = delete;
  BufStorage& operator=(const BufStorage&) = delete;

  // The owner has released first. length > 0; the memory holds source's bytes, else zeros.
  bool allocate(int64_t length, const void* source);
  // The CPU address of the memory whether locked or not, for the owner's own filling.
  uint8_t* memory() const;
  // Back to zeros, as a fresh allocation would be; a Metal buffer is replaced
  // rather than cleared under a GPU that may still read it.
  bool zeroContents(int64_t length);
  void release();  // retires or frees the memory and zeroes these fields
};

}  // namespace OV
