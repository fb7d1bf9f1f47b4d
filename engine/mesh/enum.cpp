// Enum: creation and the two orders, lookups, the "ENUM" reader and the cache.
//
// Map: orders | create | lookups | file versions | cache
#include "engine/mesh/enum.h"

#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/md5.h"
#include "engine/memory/sort.h"

namespace OV {

namespace {

constexpr uint32_t EnumMagic = 0x4D554E45;  // "ENUM"

struct EnumElmPtr {
  const EnumElm* elm;
  int32_t index;

  static int CompareName(const void* a, const void* b) {
    return Compare(static_cast<const EnumElmPtr*>(a)->elm->name, static_cast<const EnumElmPtr*>(b)->elm->name, false);
  }
  static int CompareID(const void* a, const void* b);
};

// The upper 8 bytes first, then the lower, both unsigned.
int CompareUID(const UID& x, const UID& y) {
  if (x.h[1] != y.h[1]) return x.h[1] < y.h[1] ? -1 : 1;
  if (x.h[0] != y.h[0]) return x.h[0] < y.h[0] ? -1 : 1;
  return 0;
}

int EnumElmPtr::CompareID(const void* a, const void* b) {
  return CompareUID(static_cast<const EnumElmPtr*>(a)->elm->id, static_cast<const EnumElmPtr*>(b)->elm->id);
}

// Binary search over the id order; compare(element id) is the sought key's
// three-way order against that id.
template <typename F>
int SearchIds(const int32_t* id_order, const EnumElm* elms, int n, F compare) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int i = id_order[mid];
    const int c = compare(elms[i].id);
    if (c == 0) return i;
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// A name field of 64 bytes without its terminator counts as its first 63 bytes.
int FieldLength(const char (&field)[64]) {
  const void* zero = std::memchr(field, 0, sizeof(field));
  return zero ? int(static_cast<const char*>(zero) - field) : 63;
}

}  // namespace

// --- Orders ---

void Enum::buildOrder() {
  const int n = elms();
  order_.setNumDiscard(2 * n);
  if (!n) return;
  Mems<EnumElmPtr> ptrs;
  ptrs.setNumDiscard(n);
  for (int i = 0; i < n; i++) ptrs[i] = {&elms_[i], i};
  Sort(ptrs.data(), n, int(sizeof(EnumElmPtr)), EnumElmPtr::CompareName);
  for (int k = 0; k < n; k++) order_[k] = ptrs[k].index;
  Sort(ptrs.data(), n, int(sizeof(EnumElmPtr)), EnumElmPtr::CompareID);
  for (int k = 0; k < n; k++) order_[n + k] = ptrs[k].index;
}

// Each half of a stored order must be a permutation of 0..count-1 (lookups
// index the elements with its entries) sorted by its key (they search it).
bool Enum::orderValid() const {
  const int n = elms();
  if (order_.elms() != 2 * n) return false;
  if (!n) return true;
  Mems<uint8_t> seen;
  for (int half = 0; half < 2; half++) {
    seen.setNumDiscard(n);
    std::memset(seen.data(), 0, size_t(n));
    for (int k = 0; k < n; k++) {
      uint32_t i = uint32_t(order_[half * n + k]);
      if (i >= uint32_t(n) || seen[int(i)]) return false;
      seen[int(i)] = 1;
    }
  }
  for (int k = 1; k < n; k++) {
    const EnumElm &a = elms_[order_[k - 1]], &b = elms_[order_[k]];
    if (Compare(a.name, b.name, false) > 0) return false;
  }
  for (int k = 1; k < n; k++)
    if (CompareUID(elms_[order_[n + k - 1]].id, elms_[order_[n + k]].id) > 0) return false;
  return true;
}

// --- Create ---

Enum& Enum::del() {
  name_.del();
  order_.del();
  elms_.del();
  return *this;
}

Enum& Enum::create(const Str& name, CMemPtr<EnumElm> elms) {
  del();
  name_ = name;
  const int n = elms.count();
  elms_.setNumDiscard(n);
  for (int i = 0; i < n; i++) elms_[i] = elms[i];
  buildOrder();
  return *this;
}

// --- Lookups ---

int Enum::find(const char16_t* name) const {
  if (!name || !*name) return -1;
  int lo = 0, hi = elms();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int i = order_[mid];
    int c = Compare(name, elms_[i].name, false);
    if (c == 0) return i;
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

int Enum::find(const UID& id) const {
  if (!id.valid()) return -1;
  return SearchIds(order_.data() + elms(), elms_.data(), elms(), [&](const UID& e) { return CompareUID(id, e); });
}

// The id order sorts the last words non-decreasingly: they lead the upper half.
int Enum::find(uint32_t key) const {
  if (!key) return -1;
  return SearchIds(order_.data() + elms(), elms_.data(), elms(),
                   [&](const UID& e) { return key == e.w[3] ? 0 : key > e.w[3] ? 1 : -1; });
}

const UID& Enum::elementID(int i) const { return uint32_t(i) < uint32_t(elms()) ? elms_[i].id : UIDZero; }

// --- File versions ---

// 0: fixed 64-byte names, ids are the MD5 of each name, orders built here.
bool Enum::loadV0(File& f) {
  char field[64];
  f.getT<uint8_t>();
  f.get(field, 64);
  field[63] = 0;
  name_ = field;
  uint32_t n = f.getT<uint32_t>();
  if (!f.ok || int64_t(n) * 68 > f.left()) return false;
  elms_.setNumDiscard(int(n));
  for (uint32_t i = 0; i < n; i++) {
    EnumElm& e = elms_[int(i)];
    f.get(e.name, 64);
    const int len = FieldLength(e.name);
    e.name[len] = 0;
    std::array<uint8_t, 16> digest = MD5Mem(e.name, len);
    std::memcpy(e.id.b, digest.data(), 16);
  }
  f.getSome(nullptr, int(n) * 4);
  if (!f.ok) return false;
  buildOrder();
  return true;
}

// 1 to 3: strings in three forms, stored ids and a stored order (checked, rebuilt when unusable).
bool Enum::loadV123(File& f, uint32_t version) {
  auto readName = [&](Str& s) {
    if (version == 1)
      f.getStr32(s);
    else if (version == 2)
      f.getStrPrev(s);
    else
      f.getStr(s);
  };
  Str text;
  readName(text);
  name_ = text;
  uint32_t n = f.getVarUInt();
  // Each element takes at least its id, its string's length and two order entries.
  const int64_t least = (version == 1 ? 4 : 1) + 16 + 8;
  if (!f.ok || int64_t(n) * least > f.left()) return false;
  elms_.setNumDiscard(int(n));
  for (uint32_t i = 0; i < n && f.ok; i++) {
    EnumElm& e = elms_[int(i)];
    readName(text);
    CopyText(e.name, text.text(), int(sizeof(e.name)));
    f.get(e.id.b, 16);
  }
  order_.setNumDiscard(int(2 * n));
  if (n) f.get(order_.data(), int(n) * 8);
  if (!f.ok) return false;
  if (!orderValid()) buildOrder();
  return true;
}

bool Enum::load(File& f) {
  del();
  uint32_t magic = f.getT<uint32_t>();
  uint32_t version = f.getVarUInt();
  bool done = false;
  if (f.ok && magic == EnumMagic) {
    if (version == 0)
      done = loadV0(f);
    else if (version <= 3)
      done = loadV123(f, version);
  }
  if (done && f.ok) return true;
  del();
  return false;
}

bool Enum::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

// --- Cache ---

template <>
bool ClassFunc<Enum>::LoadName(void* data, const Str& name) {
  return static_cast<Enum*>(data)->load(name);
}

Cache<Enum>& EnumCache() {
  static Cache<Enum> cache("Enum", 64);
  return cache;
}

}  // namespace OV
