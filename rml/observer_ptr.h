// A pointer that knows when its object is gone. A class derives from
// EnableObserverPtr<T>; ObserverPtr<T> made from it reads as null once the
// object has been destroyed.
#pragma once

#include <memory>

namespace Rml {

template <typename T> class ObserverPtr;

template <typename T> class EnableObserverPtr {
public:
  ObserverPtr<T> GetObserverPtr() const { return ObserverPtr<T>(alive_, static_cast<T*>(const_cast<EnableObserverPtr*>(this))); }

protected:
  EnableObserverPtr() = default;
  // A copy is another object: it gets its own block, observers stay with the original.
  EnableObserverPtr(const EnableObserverPtr&) : alive_(std::make_shared<bool>(true)) {}
  EnableObserverPtr& operator=(const EnableObserverPtr&) { return *this; }
  ~EnableObserverPtr() { *alive_ = false; }

private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename T> class ObserverPtr {
public:
  ObserverPtr() = default;
  T* get() const { return alive_ && *alive_ ? pointer_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Identity, even after the object is gone.
  bool refers_to(const T* object) const { return pointer_ == object && alive_ && *alive_; }

private:
  friend class EnableObserverPtr<T>;
  ObserverPtr(std::shared_ptr<bool> alive, T* pointer) : alive_(std::move(alive)), pointer_(pointer) {}

  std::shared_ptr<bool> alive_;
  T* pointer_ = nullptr;
};

}  // namespace Rml
