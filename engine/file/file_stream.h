// FileStream: a decoder that a File in kind FILE_STREAM reads through. The File
// owns it and takes decoded bytes from its ring; every stream owns the source
// File of compressed bytes (usually a Pak entry with the archive's cipher).
#pragma once
#include <cstdint>

#include "engine/file/file.h"

namespace OV {

class FileStream {
 public:
  // Prepares the decoder; the decoded-data ring, or null on failure.
  virtual uint8_t* init() = 0;
  // Decodes the next block into the ring at owner.bufPos() (which it may move
  // to 0 first) and adds the decoded count to owner.bufLen(); adds nothing at
  // the end of the data or on an error.
  virtual void refill(File& owner) = 0;
  virtual int64_t memUsage() const = 0;
  virtual ~FileStream() { source.del(); }

  File source;
};

// The decoders of the two block-sequence codecs; null when the object cannot be made.
FileStream* NewFileStreamLZ4();
FileStream* NewFileStreamZSTD(int64_t size);  // size: the decoded size, which sets the window

}  // namespace OV
