// Where the library reads documents, style sheets and fonts from. The default
// reads the host's files with stdio.
#pragma once

#include "rml/types.h"

#include <cstdio>

namespace Rml {

class FileInterface {
public:
  virtual ~FileInterface();

  // 0 when the file cannot be opened.
  virtual FileHandle Open(const String& path) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual size_t Read(void* buffer, size_t size, FileHandle file) = 0;
  // origin as for fseek: SEEK_SET, SEEK_CUR or SEEK_END.
  virtual bool Seek(FileHandle file, long offset, int origin) = 0;
  virtual size_t Tell(FileHandle file) = 0;
  // Length of the file; the default seeks to the end and back.
  virtual size_t Length(FileHandle file);

  // Reads a whole file; false when it cannot be opened or read completely.
  bool LoadFile(const String& path, String& out);
};

class FileInterfaceDefault : public FileInterface {
public:
  FileHandle Open(const String& path) override;
  void Close(FileHandle file) override;
  size_t Read(void* buffer, size_t size, FileHandle file) override;
  bool Seek(FileHandle file, long offset, int origin) override;
  size_t Tell(FileHandle file) override;
};

}  // namespace Rml
