// Byte builder for object definition bodies and parameters of the older
// versions, written from the layout tables (nothing in the engine writes
// them). Header-only, for the tests and the fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/math/matrix.h"

namespace object_bytes {

using Bytes = std::vector<uint8_t>;
using namespace OV;

inline Bytes Take(File& f) {
  Bytes b(size_t(f.size()));
  f.pos(0);
  if (!b.empty()) f.get(b.data(), int(b.size()));
  return b;
}

// A parameter of kind 0..10 in version 3, 4 or 5 (no enumeration).
inline void Param(File& f, uint32_t version, uint8_t kind, const char* name, const void* value, int size) {
  f.putVarUInt(version);
  f.put(kind);
  if (kind == 4) {
    if (version >= 4)
      f.putUID(UID(0, 0, 0, 0));
    else
      f.putStr32(Str());
  }
  if (version == 5)
    f.putStr(name);
  else if (version == 4)
    f.putStr(name);  // short ASCII names read the same in both forms
  else
    f.putStr32(Str(name));
  f.put(value, size);
}

// A version 2..6 body: flags, matrix, base name (empty), optional type name
// (versions 2-5), parameters written by the caller, no sub-objects.
struct OldBody {
  uint32_t version = 5;
  uint16_t flags = 0;
  Matrix matrix = Matrix(Matrix3Identity, Vec(0, 0, 0));
  std::string base, type_name, phys;
  uint8_t placement_code = 0;
  std::vector<Bytes> params;  // parameter records of a version the body accepts
};

inline void PutOldString(File& f, uint32_t version, const std::string& s) {
  if (version >= 4) {
    f.putStr32(Str(s.c_str()));
  } else if (version == 3) {
    f.put(int32_t(s.size()));
    for (char c : s) f.put(char16_t(c));
    f.put(char16_t(0));
  } else {
    f.put(int32_t(s.size()));
    f.put(s.data(), int(s.size()));
    f.put(char(0));
  }
}

inline Bytes Old(const OldBody& b) {
  File f;
  f.openWriteMemBlocks(256);
  f.putVarUInt(b.version);
  if (b.version == 6)
    f.put(b.flags);
  else
    f.put(uint8_t(b.flags));
  f.put(b.matrix);
  PutOldString(f, b.version, b.base);
  if (b.flags & 0x020) PutOldString(f, b.version, b.type_name);
  if (b.flags & 0x010) PutOldString(f, b.version, b.phys);
  if (b.flags & 0x040) f.put(b.placement_code);
  f.put(uint32_t(b.params.size()));
  for (const Bytes& p : b.params) f.put(p.data(), int(p.size()));
  f.put(uint32_t(0));
  return Take(f);
}

// A version 0 body with a legacy type code and, when param_kind is set, one
// parameter of the oldest layout of that kind (which carries no value).
inline Bytes V0(uint8_t code, uint8_t flags = 0, int param_kind = -1) {
  File f;
  f.openWriteMemBlocks(256);
  f.putVarUInt(0);
  f.put(uint8_t(0));
  f.put(code);
  f.put(flags);
  f.put(Matrix(Matrix3Identity, Vec(1, 2, 3)));
  char none[256] = {};
  f.put(none, 256);  // no base
  f.put(uint32_t(param_kind >= 0 ? 1 : 0));
  if (param_kind >= 0) {
    f.put(uint8_t(param_kind));
    char name[40] = "old";
    f.put(name, 40);
  }
  f.put(uint32_t(0));
  return Take(f);
}

}  // namespace object_bytes
