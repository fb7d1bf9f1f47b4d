/*
 * Carries engine File objects through the library's integer handles. A handle is the address of a
 * File that Open allocates and Close deletes, so it must not be used after Close. Zero stands for
 * no file: Open returns it on failure, and the other methods accept it.
 */
#include "launcher/ui/backend/engine_file_interface.h"

#include <cstdio>
#include <limits>

#include "engine/file/file.h"

namespace OV {
namespace {

File* AsFile(Rml::FileHandle handle) { return reinterpret_cast<File*>(handle); }

}  // namespace

Rml::FileHandle EngineFileInterface::Open(const Rml::String& path) {
  auto* file = new File;
  // Paths reach the engine as UTF-8, so names outside ASCII stay intact.
  if (!file->openRead(DecodeUTF8(path.c_str(), int64_t(path.size())))) {
    delete file;
    return 0;
  }
  return reinterpret_cast<Rml::FileHandle>(file);
}

void EngineFileInterface::Close(Rml::FileHandle file) { delete AsFile(file); }

size_t EngineFileInterface::Read(void* buffer, size_t size, Rml::FileHandle file) {
  File* f = AsFile(file);
  if (!f || !buffer) return 0;
  size_t done = 0;
  while (done < size) {
    // getSome takes an int count, so larger requests are split. A short read continues the loop;
    // zero or a negative result ends it, keeping the bytes already read.
    const int chunk = int(std::min<size_t>(size - done, size_t(std::numeric_limits<int>::max())));
    const int got = f->getSome(static_cast<char*>(buffer) + done, chunk);
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

bool EngineFileInterface::Seek(Rml::FileHandle file, long offset, int origin) {
  File* f = AsFile(file);
  if (!f) return false;
  // For a file of 100 bytes, SEEK_END with offset -10 gives 90. Position 100, the end itself, is
  // accepted; 101 is refused.
  const int64_t base = origin == SEEK_CUR ? f->pos() : origin == SEEK_END ? f->size() : 0;
  const int64_t target = base + offset;
  if (target < 0 || target > f->size()) return false;
  return f->pos(target);
}

size_t EngineFileInterface::Tell(Rml::FileHandle file) {
  const File* f = AsFile(file);
  return f ? size_t(f->pos()) : 0;
}

size_t EngineFileInterface::Length(Rml::FileHandle file) {
  const File* f = AsFile(file);
  return f ? size_t(f->size()) : 0;
}

}  // namespace OV
