// Files for the document-UI library through the engine's file layer: the
// mounted Pak archives first, then plain files.
#pragma once
#include "rml/file_interface.h"

namespace OV {

class EngineFileInterface : public Rml::FileInterface {
 public:
  Rml::FileHandle Open(const Rml::String& path) override;
  void Close(Rml::FileHandle file) override;
  size_t Read(void* buffer, size_t size, Rml::FileHandle file) override;
  bool Seek(Rml::FileHandle file, long offset, int origin) override;
  size_t Tell(Rml::FileHandle file) override;
  size_t Length(Rml::FileHandle file) override;
};

}  // namespace OV
