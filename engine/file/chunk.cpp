// Chunk lists: each record is a kind (3 is written; 2 and 1 are older, read
// only), a name, a version, a u32 data size and the data. Readers narrow the
// File to one chunk's data at a time with File::limit.
#include "engine/file/chunk.h"

#include <algorithm>

#include "engine/file/file.h"

namespace OV {
namespace {

constexpr char Magic[4] = {'C', 'H', 'N', 'K'};

enum ChunkKind : uint32_t {
  CHUNK_END = 0,
  CHUNK_NAME32 = 1,  // 32-bit name layout, u32 version
  CHUNK_PREV = 2,    // previous string layout, var-uint version
  CHUNK_CURRENT = 3,
};

}  // namespace

// --- Writing ---

void ChunkWriter::endChunk() {
  if (!size_pos_ || !file_) return;
  File& f = *file_;
  int64_t p = f.pos();
  f.pos(size_pos_);
  f.put(uint32_t(p - size_pos_ - 4));
  f.pos(p);
  size_pos_ = 0;
}

void ChunkWriter::end() {
  endChunk();
  if (file_) file_->putVarUInt(CHUNK_END);
  file_ = nullptr;
}

bool ChunkWriter::write(File& f) {
  end();
  file_ = &f;
  return f.put(Magic, 4);
}

void ChunkWriter::append(File& f) {
  endChunk();
  file_ = &f;
  if (f.pos() == 0) f.put(Magic, 4);
}

File* ChunkWriter::beginChunk(const Str& name, uint32_t version) {
  endChunk();
  if (!file_) return nullptr;
  File& f = *file_;
  f.putVarUInt(CHUNK_CURRENT).putStr(name).putVarUInt(version);
  size_pos_ = f.pos();
  f.put(uint32_t(0));
  return file_;
}

// --- Reading ---

void ChunkReader::restore() {
  if (file_) file_->unlimit(saved_size_, saved_pos_);
}

bool ChunkReader::start(File& f) {
  char magic[4];
  if (!f.get(magic, 4) || magic[0] != Magic[0] || magic[1] != Magic[1] || magic[2] != Magic[2] || magic[3] != Magic[3])
    return false;
  file_ = &f;
  next_pos_ = f.pos();
  saved_size_ = f.size();
  saved_pos_ = 0;
  return true;
}

bool ChunkReader::read(File& f) {
  restore();
  file_ = nullptr;
  next_pos_ = saved_size_ = saved_pos_ = 0;
  version = 0;
  name.clear();
  ended = cut = false;
  return start(f);
}

File* ChunkReader::nextChunk() {
  if (!file_) return nullptr;
  File& f = *file_;
  f.unlimit(saved_size_, saved_pos_);
  auto finish = [&]() -> File* {
    name.clear();
    version = 0;
    return nullptr;
  };
  if (!f.pos(next_pos_) || f.end()) return finish();

  switch (f.getVarUInt()) {
    case CHUNK_CURRENT:
      f.getStr(name);
      version = f.getVarUInt();
      break;
    case CHUNK_PREV:
      f.getStrPrev(name);
      version = f.getVarUInt();
      break;
    case CHUNK_NAME32:
      f.getStr32(name);
      version = f.getT<uint32_t>();
      break;
    case CHUNK_END:
      ended = true;
      return finish();
    default:
      return finish();
  }
  uint32_t size = f.getT<uint32_t>();
  if (!f.ok) return finish();
  next_pos_ = f.pos() + size;
  if (size > f.left()) cut = true;
  // A chunk cut short by the end of the file holds only what is there, so
  // its readers' counts are held against the bytes it really has.
  f.limit(saved_size_, saved_pos_, std::min<int64_t>(size, f.left()));
  return &f;
}

}  // namespace OV
