// Chunk lists: a container inside any File of named, versioned, sized chunks
// after the magic "CHNK". Readers handle the chunks they know by name and
// version and skip the rest; writers may append chunks to an existing list.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

class File;

class ChunkWriter {
 public:
  ChunkWriter() = default;
  explicit ChunkWriter(File& f) { write(f); }
  ~ChunkWriter() { endChunk(); }  // no end marker: the end of the file ends the list
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  bool write(File& f);   // ends the previous list, starts a new one with the magic
  void append(File& f);  // continues a list; the magic only at position 0
  File* beginChunk(const Str& name, uint32_t version);  // the File to write the data into
  void endChunk();
  void end();  // the end marker; the writer forgets the file

 private:
  int64_t size_pos_ = 0;  // the open chunk's size field; 0 = none
  File* file_ = nullptr;
};

class ChunkReader {
 public:
  ChunkReader() = default;
  explicit ChunkReader(File& f) { start(f); }
  ~ChunkReader() { restore(); }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  bool read(File& f);  // whether the magic matched
  // The File narrowed to the next chunk's data at its position 0, or null at
  // the end of the list or on bad data. name and version describe it.
  File* nextChunk();

  uint32_t version = 0;
  Str name;
  // Whether the list ended with its end marker, and whether a chunk's declared
  // size ran past the end of the file: together they tell a list cut short.
  bool ended = false;
  bool cut = false;

 private:
  bool start(File& f);
  void restore();

  int64_t next_pos_ = 0;
  int64_t saved_size_ = 0;
  int64_t saved_pos_ = 0;
  File* file_ = nullptr;
};

}  // namespace OV
