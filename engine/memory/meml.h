// Meml: the doubly linked list. Every element lives in its own heap node
// (previous, next, then the element's bytes), so elements never move and a
// node the caller holds is unlinked in constant time.
//
// Map: MemlNode | _Meml | Meml<T>
#pragma once
#include <cstdint>

#include "engine/memory/class_func.h"

namespace OV {

struct MemlNode {
  MemlNode* prev;
  MemlNode* next;
  void* data() { return this + 1; }
  const void* data() const { return this + 1; }
};
static_assert(sizeof(MemlNode) == 2 * sizeof(void*), "the element follows the two links");

class _Meml {
 public:
  explicit _Meml(uint32_t elm_size = 0, ElmCtor ctor = nullptr, ElmDtor dtor = nullptr)
      : elm_size_(elm_size), ctor_(ctor), dtor_(dtor) {}
  ~_Meml() { del(); }
  _Meml(const _Meml&) = delete;
  _Meml& operator=(const _Meml&) = delete;

  int elms() const { return count_; }
  uint32_t elmSize() const { return elm_size_; }
  MemlNode* first() const { return first_; }
  MemlNode* last() const { return last_; }

  MemlNode* add();
  void* New() { return add()->data(); }
  void remove(MemlNode* node);
  void removeLast() { remove(last_); }
  void setNum(int n);
  void* operator[](int i) const;  // null out of range; walks from the nearer end

  void copyFrom(const void* src);  // null zero-fills
  void clear() { del(); }
  void del();

  template <typename FILE> bool readRaw(FILE& f);

 protected:
  MemlNode* first_ = nullptr;
  MemlNode* last_ = nullptr;
  int32_t count_ = 0;
  uint32_t elm_size_;
  ElmCtor ctor_;
  ElmDtor dtor_;
};

template <typename T>
class Meml : public _Meml {
 public:
  Meml() : _Meml(sizeof(T), ClassFunc<T>::Ctor(), ClassFunc<T>::Dtor()) {}
  using _Meml::add;  // the node form

  T& New() { return *static_cast<T*>(_Meml::New()); }
  T& add(const T& v) { T& e = New(); e = v; return e; }
  T* operator[](int i) const { return static_cast<T*>(_Meml::operator[](i)); }
  static T& elm(MemlNode* node) { return *static_cast<T*>(node->data()); }
};

template <typename FILE> bool _Meml::readRaw(FILE& f) {
  uint32_t n = 0;
  f.getVarUInt(n);
  setNum(int32_t(n) < 0 ? 0 : int32_t(n));
  bool ok = true;
  for (MemlNode* node = first_; ok && node; node = node->next) ok = f.get(node->data(), int(elm_size_));
  if (ok && f.ok) return true;
  del();
  return false;
}

}  // namespace OV
