// Meml core: node allocation, unlinking and the walk from the nearer end.
#include "engine/memory/meml.h"

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/memory/capacity.h"

namespace OV {

// Keeps elements in separately allocated nodes linked both ways, with first_, last_ and count_
// updated together by add and remove. setNum changes the length through those two at the tail,
// while del frees the whole chain without unlinking each node.
MemlNode* _Meml::add() {
  if (count_ == detail::kMaxElms) Exit(u"'Meml.add' size too big");
  auto* node = static_cast<MemlNode*>(Alloc(int64_t(sizeof(MemlNode)) + elm_size_));
  node->prev = last_;
  node->next = nullptr;
  if (last_)
    last_->next = node;
  else
    first_ = node;
  last_ = node;
  count_++;
  if (ctor_) ctor_(node->data());
  return node;
}

void _Meml::remove(MemlNode* node) {
  if (!node) return;
  // The destructor runs while the node is still linked; its links are read only afterwards.
  if (dtor_) dtor_(node->data());
  count_--;
  if (first_ == node) first_ = node->next;
  if (last_ == node) last_ = node->prev;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  Free(node);
}

void _Meml::setNum(int n) {
  if (n < 0) n = 0;
  while (count_ > n) remove(last_);
  while (count_ < n) add();
}

void* _Meml::operator[](int i) const {
  if (i < 0 || i >= count_) return nullptr;
  MemlNode* node;
  // With 10 elements, index 4 takes four steps from the front and index 7 two steps back from the
  // end.
  if (i < (count_ >> 1)) {
    node = first_;
    for (int k = 0; k < i; k++) node = node->next;
  } else {
    node = last_;
    for (int k = count_ - 1; k > i; k--) node = node->prev;
  }
  return node->data();
}

void _Meml::copyFrom(const void* src) {
  const char* in = static_cast<const char*>(src);
  for (MemlNode* node = first_; node; node = node->next) {
    Copy(node->data(), in, elm_size_);
    // A null source stays null, so the nodes after the first are zero-filled too.
    if (in) in += elm_size_;
  }
}

void _Meml::del() {
  for (MemlNode* node = first_; node;) {
    MemlNode* next = node->next;
    if (dtor_) dtor_(node->data());
    Free(node);
    node = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

}  // namespace OV
