// Param: one named, typed value of an object definition. Written as version
// 5; read from versions 0 to 5 and the oldest layout inside version-0
// definitions.
//
// A UID list (kind 10) lives in `text` as raw units, 8 per UID: nothing may
// treat that text as text (no normalising, case folding or checks).
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/misc/uid.h"

namespace OV {

class Enum;
class File;

enum PARAM_TYPE : uint8_t {
  PARAM_BOOL,
  PARAM_INT,
  PARAM_FLT,
  PARAM_STR,
  PARAM_ENUM,
  PARAM_VEC2,
  PARAM_VEC,
  PARAM_VEC4,
  PARAM_COLOR,
  PARAM_ID,
  PARAM_ID_ARRAY,
  PARAM_NUM,
};

struct Param {
  static constexpr uint32_t Version = 5;

  uint8_t type = PARAM_BOOL;
  const Enum* enumeration = nullptr;  // uncounted, kind 4 only
  Str name;
  alignas(8) uint8_t value[16] = {};
  Str text;

  Param& del();
  bool save(File& f) const;
  bool load(File& f, const char16_t* path = nullptr);
  bool loadOld(File& f);

  // --- UID lists ---
  int ids() const { return type == PARAM_ID_ARRAY ? text.length() / 8 : 0; }
  UID id(int i) const;
  Param& setIDs(const UID* ids, int n);  // kind 10

 private:
  bool loadValue(File& f, uint32_t version);
  void findElement(bool by_id_first);
};

int Compare(const Param& a, const Param& b);
int CompareNameValue(const Param& a, const Param& b);

}  // namespace OV
