// Raw memory functions.
//
// Map: copy, fill, compare | swaps | element order | width-changing copies
//
// The width-changing copies must work in place (dest == src): widening runs from the
// last element, narrowing from the first, so no element is overwritten before it is
// read. Ranges that do not overlap are converted in 16-element vector blocks.
#include "engine/base/mem.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/alloc.h"

namespace OV {

// --- Copy, fill, compare ---

void Copy(void* dest, const void* src, uint64_t size) {
  // The size test comes with the null test, so a zero size returns before either pointer is used.
  // The remaining branch can hand memset and memmove a usable destination.
  if (!dest || !size) return;
  if (!src) {
    std::memset(dest, 0, size);
    return;
  }
  std::memmove(dest, src, size);
}
// A negative count has to stop here: converted to unsigned, -1 would become 2^64 - 1 bytes.
void Copy(void* dest, const void* src, int64_t size) {
  if (size > 0) Copy(dest, src, uint64_t(size));
}
void Copy(void* dest, const void* src, uint32_t size) { Copy(dest, src, uint64_t(size)); }
void Copy(void* dest, const void* src, int32_t size) {
  if (size > 0) Copy(dest, src, uint64_t(size));
}

void Zero(void* data, int64_t size) {
  if (data && size > 0) std::memset(data, 0, uint64_t(size));
}
void Zero(void* data, uint32_t size) {
  if (data) std::memset(data, 0, size);
}
// Widening to int64_t keeps the sign, so a negative size is still rejected by the overload it
// calls.
void Zero(void* data, int32_t size) { Zero(data, int64_t(size)); }

void SetMem(void* data, uint8_t byte, uint64_t size) {
  if (data) std::memset(data, byte, size);
}
void SetMem(void* data, uint8_t byte, int64_t size) {
  if (size > 0) SetMem(data, byte, uint64_t(size));
}

// The order of the tests sets the results for null: two nulls are equal, a size of 0 or less is
// equal even when one side is null, and one null with a positive size is unequal. memcmp therefore
// gets two non-null pointers.
bool EqualMem(const void* a, const void* b, int64_t size) {
  if (a == b || size <= 0) return true;
  if (!a || !b) return false;
  return std::memcmp(a, b, uint64_t(size)) == 0;
}

// --- Swaps ---

namespace {
// 32-byte blocks pay off only when the range is long enough to need more than one.
constexpr uint64_t SwapBlockMin = 48;

// Treats both ranges as half-open, so ranges that merely touch do not overlap: for [0, 16) and
// [16, 32) the second test, 16 < 16, fails. The addresses are compared as integers because the
// language leaves ordering pointers into unrelated objects unspecified.
bool Overlap(const void* a, uint64_t a_size, const void* b, uint64_t b_size) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_size && pb < pa + a_size;
}

template <int N> void SwapUnit(uint8_t* a, uint8_t* b) {
  uint8_t t[N];
  std::memcpy(t, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, t, N);
}
}  // namespace

// Works down through step sizes, each loop leaving a remainder for the next. Separate ranges of
// 103 bytes take three 32-byte steps, one 4-byte step and three single bytes.
void Swap(void* a, void* b, uint64_t size) {
  auto* pa = static_cast<uint8_t*>(a);
  auto* pb = static_cast<uint8_t*>(b);
  if (size >= SwapBlockMin && !Overlap(pa, size, pb, size))
    for (; size >= 32; size -= 32, pa += 32, pb += 32) SwapUnit<32>(pa, pb);
  for (; size >= 4; size -= 4, pa += 4, pb += 4) SwapUnit<4>(pa, pb);
  for (; size; --size, ++pa, ++pb) SwapUnit<1>(pa, pb);
}

void Swap(void* a, void* b, int64_t size) {
  if (!a || !b || a == b || size <= 0) return;
  Swap(a, b, uint64_t(size));
}

// --- Element order ---

namespace {
// T supplies only its size. The indexes close in from both ends and stop when they meet, so with 5
// elements 0-4 and 1-3 are swapped and element 2 stays put.
template <typename T> void ReverseTyped(void* data, int64_t elms) {
  auto* p = static_cast<uint8_t*>(data);
  for (int64_t i = 0, j = elms - 1; i < j; ++i, --j) SwapUnit<sizeof(T)>(p + i * sizeof(T), p + j * sizeof(T));
}

// MoveElement's own buffer: most elements fit, so the common case needs no heap.
constexpr int64_t MoveTempBytes = 64 * 1024;

// Smallest power of two not below n: 70000 gives 131072. The caller passes a positive int, so the
// shift ends at 2^31 at the latest and cannot wrap to zero.
uint64_t NextPow2(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Needs elm < new_index and elm_size bytes at temp. Elements elm + 1 to new_index slide one place
// toward the front: moving 0 to 2 turns A B C D into B C A D.
void MoveElmUp(void* data, int elm_size, int64_t elm, int64_t new_index, void* temp) {
  auto* p = static_cast<uint8_t*>(data);
  uint64_t size = uint64_t(elm_size);
  std::memcpy(temp, p + elm * size, size);
  std::memmove(p + elm * size, p + (elm + 1) * size, uint64_t(new_index - elm) * size);
  std::memcpy(p + new_index * size, temp, size);
}
}  // namespace

void ReverseElements(void* data, int64_t elms, int elm_size) {
  if (elms <= 0 || elm_size <= 0) return;
  switch (elm_size) {
    case 1: ReverseTyped<uint8_t>(data, elms); return;
    case 4: ReverseTyped<uint32_t>(data, elms); return;
    case 8: ReverseTyped<uint64_t>(data, elms); return;
  }
  auto* p = static_cast<uint8_t*>(data);
  // Other sizes go through the general swap; the int64_t cast selects its checked overload.
  for (int64_t i = 0, j = elms - 1; i < j; ++i, --j) Swap(p + i * elm_size, p + j * elm_size, int64_t(elm_size));
}

// The mirror of MoveElmUp, for new_index < elm; nothing here checks the indexes. Moving 3 to 1
// turns A B C D into A D B C. The element must be saved to temp first, because the memmove
// overwrites its slot, and memmove is needed because the shifted ranges can overlap.
void MoveElmDown(void* data, int elm_size, int64_t elm, int64_t new_index, void* temp) {
  auto* p = static_cast<uint8_t*>(data);
  uint64_t size = uint64_t(elm_size);
  std::memcpy(temp, p + elm * size, size);
  std::memmove(p + (new_index + 1) * size, p + new_index * size, uint64_t(elm - new_index) * size);
  std::memcpy(p + new_index * size, temp, size);
}

void MoveElement(void* data, int64_t elms, int elm_size, int64_t elm, int64_t new_index) {
  // A bad source index cancels the move, while a bad target is clamped below. This test also
  // covers an empty array, since no elm is both >= 0 and < 0 elements.
  if (elm < 0 || elm >= elms || elm_size <= 0) return;
  if (new_index < 0) new_index = 0;
  if (new_index > elms - 1) new_index = elms - 1;
  // Compared after clamping, so moving the last of 5 elements to index 9 becomes 4 to 4 and ends
  // here.
  if (new_index == elm) return;

  alignas(16) uint8_t inline_temp[MoveTempBytes];
  void* temp = inline_temp;
  void* heap_temp = nullptr;
  if (elm_size > MoveTempBytes) temp = heap_temp = Alloc(NextPow2(uint64_t(elm_size)));
  if (new_index < elm)
    MoveElmDown(data, elm_size, elm, new_index, temp);
  else
    MoveElmUp(data, elm_size, elm, new_index, temp);
  // heap_temp is still null when the inline buffer served.
  Free(heap_temp);
}

// --- Width-changing copies ---

namespace {
// Elements are loaded and stored through memcpy: callers pass byte buffers with no
// promise of alignment.
template <int Bytes> uint32_t Load(const uint8_t* p) {
  // Built from single bytes, lowest first: 56 34 12 (hex) gives 0x123456. A 4-byte load would read
  // past the end of the range at the last element.
  if constexpr (Bytes == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  if constexpr (Bytes == 1) return *p;
  if constexpr (Bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// The casts keep the low bits: 0x12345 stored in 2 bytes becomes 0x2345.
template <int Bytes> void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 3) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
  }
  if constexpr (Bytes == 1) *p = uint8_t(v);
  if constexpr (Bytes == 2) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  }
  if constexpr (Bytes == 4) std::memcpy(p, &v, 4);
}

// Elements per vector block: 16 narrow values fill one 16-byte register.
constexpr int64_t WidthBlock = 16;

#if defined(__SSE2__)
__m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Keeps the low 16 bits of each 32-bit lane as a signed value, so the signed pack
// that follows never saturates.
__m128i Low16Signed(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// One block of 16 elements; 24-bit values have no register layout and stay scalar.
template <int From, int To> bool ConvertBlock(uint8_t* d, const uint8_t* s) {
  // Interleaving with zero puts a zero byte or word above each value, which is the zero extension.
  const __m128i zero = _mm_setzero_si128();
  if constexpr (From == 1 && To == 2) {
    __m128i v = Load128(s);
    Store128(d, _mm_unpacklo_epi8(v, zero));
    Store128(d + 16, _mm_unpackhi_epi8(v, zero));
  } else if constexpr (From == 1 && To == 4) {
    __m128i v = Load128(s), lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    Store128(d, _mm_unpacklo_epi16(lo, zero));
    Store128(d + 16, _mm_unpackhi_epi16(lo, zero));
    Store128(d + 32, _mm_unpacklo_epi16(hi, zero));
    Store128(d + 48, _mm_unpackhi_epi16(hi, zero));
  } else if constexpr (From == 2 && To == 4) {
    __m128i a = Load128(s), b = Load128(s + 16);
    Store128(d, _mm_unpacklo_epi16(a, zero));
    Store128(d + 16, _mm_unpackhi_epi16(a, zero));
    Store128(d + 32, _mm_unpacklo_epi16(b, zero));
    Store128(d + 48, _mm_unpackhi_epi16(b, zero));
  } else if constexpr (From == 2 && To == 1) {
    const __m128i low8 = _mm_set1_epi16(0x00FF);
    // The pack reads its lanes as signed 16-bit and saturates to 0..255. Masking first makes
    // 0x1234 end as 0x34 instead of 0xFF.
    Store128(d, _mm_packus_epi16(_mm_and_si128(Load128(s), low8), _mm_and_si128(Load128(s + 16), low8)));
  } else if constexpr (From == 4 && To == 2) {
    // Sign-extending the low half lets 0xFFFF enter the pack as -1 and leave as 0xFFFF; as 65535
    // it would saturate to 0x7FFF.
    Store128(d, _mm_packs_epi32(Low16Signed(Load128(s)), Low16Signed(Load128(s + 16))));
    Store128(d + 16, _mm_packs_epi32(Low16Signed(Load128(s + 32)), Low16Signed(Load128(s + 48))));
  } else if constexpr (From == 4 && To == 1) {
    const __m128i low8 = _mm_set1_epi32(0xFF);
    // Masked lanes are at most 255, so neither this signed pack nor the unsigned one after it
    // changes a value.
    __m128i a = _mm_packs_epi32(_mm_and_si128(Load128(s), low8), _mm_and_si128(Load128(s + 16), low8));
    __m128i b = _mm_packs_epi32(_mm_and_si128(Load128(s + 32), low8), _mm_and_si128(Load128(s + 48), low8));
    Store128(d, _mm_packus_epi16(a, b));
  } else {
    // Nothing has been written at this point, so the caller can redo the same elements one by one.
    return false;
  }
  return true;
}
#else
template <int, int> bool ConvertBlock(uint8_t*, const uint8_t*) { return false; }
#endif

// Ranges that do not overlap: whole blocks in vector registers, the rest one by one.
template <int From, int To> void CopyBlocks(uint8_t* dest, const uint8_t* src, int64_t elms) {
  int64_t i = 0;
  // A false result comes on the first block, with i still 0, and the scalar loop then converts
  // everything. Otherwise 37 elements make two blocks and leave elements 32 to 36.
  for (; i + WidthBlock <= elms; i += WidthBlock)
    if (!ConvertBlock<From, To>(dest + i * To, src + i * From)) break;
  for (; i < elms; ++i) Store<To>(dest + i * To, Load<From>(src + i * From));
}

template <int From, int To> void CopyWidth(void* dest, const void* src, int64_t elms) {
  if (!dest || !src || elms <= 0) return;
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  // The two ranges differ in length: 10 elements from 8 to 16 bits cover 10 source bytes and 20
  // destination bytes.
  if (!Overlap(d, uint64_t(elms) * To, s, uint64_t(elms) * From)) {
    CopyBlocks<From, To>(d, s, elms);
    return;
  }
  if constexpr (To > From) {
    // In place from 8 to 32 bits, a forward pass would write element 0 over bytes 0 to 3 and
    // destroy source elements 1 to 3 before they were read.
    for (int64_t i = elms - 1; i >= 0; --i) Store<To>(d + i * To, Load<From>(s + i * From));
  } else {
    for (int64_t i = 0; i < elms; ++i) Store<To>(d + i * To, Load<From>(s + i * From));
  }
}
}  // namespace

// The template arguments are the element widths in bytes, source first.
void Copy8To16(void* dest, const void* src, int64_t elms) { CopyWidth<1, 2>(dest, src, elms); }
void Copy8To32(void* dest, const void* src, int64_t elms) { CopyWidth<1, 4>(dest, src, elms); }
void Copy16To32(void* dest, const void* src, int64_t elms) { CopyWidth<2, 4>(dest, src, elms); }
void Copy24To32(void* dest, const void* src, int64_t elms) { CopyWidth<3, 4>(dest, src, elms); }
void Copy16To8(void* dest, const void* src, int64_t elms) { CopyWidth<2, 1>(dest, src, elms); }
void Copy24To16(void* dest, const void* src, int64_t elms) { CopyWidth<3, 2>(dest, src, elms); }
void Copy32To8(void* dest, const void* src, int64_t elms) { CopyWidth<4, 1>(dest, src, elms); }
void Copy32To16(void* dest, const void* src, int64_t elms) { CopyWidth<4, 2>(dest, src, elms); }
// The top byte is dropped: 0xAABBCCDD is stored as DD CC BB.
void Copy32To24(void* dest, const void* src, int64_t elms) { CopyWidth<4, 3>(dest, src, elms); }

}  // namespace OV
