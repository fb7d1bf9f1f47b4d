// FileStream: a decoder that a File in kind FILE_STREAM reads through. The File
// owns it and takes decoded bytes from its ring; the concrete decoders own the
// source File of compressed bytes.
#pragma once
#include <cstdint>

namespace OV {

class File;

class FileStream {
 public:
  // Prepares the decoder; the decoded-data ring, or null on failure.
  virtual uint8_t* init() = 0;
  // Decodes the next block into the ring at owner.bufPos() (which it may move
  // to 0 first) and adds the decoded count to owner.bufLen(); adds nothing at
  // the end of the data or on an error.
  virtual void refill(File& owner) = 0;
  virtual int64_t memUsage() const = 0;
  virtual ~FileStream() = default;
};

}  // namespace OV
