// Relocatable<T>: whether a T may be moved by copying its bytes, the old bytes
// then dropped without running a destructor. True for trivially copyable
// types and for the engine's own types that hold no pointer into themselves
// (only pointers to blocks of their own), which say so beside their
// definition. Code that moves objects as bytes states it with IsRelocatable.
#pragma once
#include <type_traits>

namespace OV {

template <typename T> struct Relocatable : std::is_trivially_copyable<T> {};
template <typename... T> inline constexpr bool IsRelocatable = (Relocatable<T>::value && ...);

}  // namespace OV
