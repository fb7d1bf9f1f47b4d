// Enum: a named list of elements (a name and a UID each) with two prepared
// orders, by name (case ignored) and by id, for binary-search lookups. Read
// from "ENUM" files (versions 0 to 3) through the "Enum" cache, or built in
// memory with create.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/misc/uid.h"

namespace OV {

class File;

struct EnumElm {
  char name[64];  // 8-bit, zero-terminated: at most 63 characters
  UID id;
};
static_assert(sizeof(EnumElm) == 80);

class Enum {
 public:
  Enum() = default;
  Enum(const Enum&) = delete;
  Enum& operator=(const Enum&) = delete;

  Enum& del();
  // Empties the enumeration, takes the name (narrowed) and a copy of the
  // elements in the given order, and builds both orders.
  Enum& create(const Str& name, CMemPtr<EnumElm> elms);

  bool load(File& f);
  bool load(const Str& name);  // a file that does not open empties the enumeration

  int find(const char16_t* name) const;  // -1 for null, empty or absent
  int find(const UID& id) const;         // -1 for the zero UID or absent
  int find(uint32_t key) const;          // by the id's last word; -1 for 0 or absent
  const UID& elementID(int i) const;     // the zero UID out of range

  const Str8& name() const { return name_; }
  int elms() const { return elms_.elms(); }
  const EnumElm& operator[](int i) const { return elms_[i]; }
  // order()[0..count) by name, [count..2 count) by id
  const int32_t* order() const { return order_.data(); }

 private:
  void buildOrder();
  bool orderValid() const;
  bool loadV0(File& f);
  bool loadV123(File& f, uint32_t version);

  Str8 name_;
  Mems<int32_t> order_;
  Mems<EnumElm> elms_;
};

Cache<Enum>& EnumCache();  // the "Enum" cache

}  // namespace OV
