// Cipher: a transform that a File applies by position to every byte passing
// through it, so archives can keep their data enciphered on disk. offset is the
// file position of the first byte plus the File's cipher offset, which lets a
// cipher depend on where a byte lies. dest may equal src.
#pragma once

namespace OV {

class Cipher {
 public:
  virtual void encrypt(void* dest, const void* src, int size, int offset) = 0;
  virtual void decrypt(void* dest, const void* src, int size, int offset) = 0;
  virtual ~Cipher() = default;
};

}  // namespace OV
