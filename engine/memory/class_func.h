// Per-type element callbacks through which the untyped containers and caches
// construct, destroy, assign and load their elements in place.
//
// New/Del/Copy are generic. LoadName and LoadNameUser are declared only: each
// resource type defines its own loader as an explicit specialisation, e.g.
//   template <> bool ClassFunc<Image>::LoadName(void* data, const Str& name) { ... }
#pragma once
#include <new>
#include <type_traits>

namespace OV {

class Str;

using ElmCtor = void (*)(void* elm);
using ElmDtor = void (*)(void* elm);
using ElmCopy = void (*)(void* dest, const void* src);

template <typename T>
struct ClassFunc {
  static void New(void* elm) { new (elm) T; }
  static void Del(void* elm) { static_cast<T*>(elm)->~T(); }
  static void Copy(void* dest, const void* src) { *static_cast<T*>(dest) = *static_cast<const T*>(src); }

  static bool LoadName(void* data, const Str& name);
  static bool LoadNameUser(void* data, const Str& name, void* user);

  // The callbacks a container needs for T: null for types with nothing to
  // construct or destroy, whose elements are then raw bytes.
  static constexpr ElmCtor Ctor() {
    if constexpr (std::is_trivially_default_constructible_v<T>) return nullptr;
    else return &New;
  }
  static constexpr ElmDtor Dtor() {
    if constexpr (std::is_trivially_destructible_v<T>) return nullptr;
    else return &Del;
  }
};

}  // namespace OV
