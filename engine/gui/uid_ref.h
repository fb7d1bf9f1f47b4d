// Counted references by UID that never end the program: the zero UID gives
// none, and a UID no file answers to gives none as well.
#pragma once
#include "engine/file/cache_ref.h"
#include "engine/misc/uid.h"

namespace OV {

template <typename T, Cache<T>& (*CacheOf)()>
bool GetByUID(CacheRef<T, CacheOf>& ref, const UID& id, const char16_t* path) {
  if (!id.valid()) {
    ref.clear();
    return false;
  }
  char16_t text[UID::TextLength + 1];
  return ref.get(Str(id.toText(text)), path);
}

// The UID a reference is stored by: the zero UID for none.
template <typename T, Cache<T>& (*C)()>
UID RefID(const CacheRef<T, C>& ref) {
  return ref ? C().id(ref()) : UIDZero;
}

}  // namespace OV
