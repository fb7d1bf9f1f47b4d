// Raw memory functions the containers, strings and file stream build on:
// null-tolerant copy, fill and compare, range swaps, element reordering and
// width-changing copies that can run in place (dest == src).
#pragma once
#include <cstddef>
#include <cstdint>

namespace OV {

// --- Copy, fill, compare ---
void Copy(void* dest, const void* src, uint64_t size);  // src null: dest zero-filled; overlap allowed
void Copy(void* dest, const void* src, int64_t size);   // also nothing for size <= 0
void Copy(void* dest, const void* src, uint32_t size);
void Copy(void* dest, const void* src, int32_t size);

void Zero(void* data, int64_t size);
void Zero(void* data, uint32_t size);
void Zero(void* data, int32_t size);

void SetMem(void* data, uint8_t byte, uint64_t size);
void SetMem(void* data, uint8_t byte, int64_t size);

bool EqualMem(const void* a, const void* b, int64_t size);

// --- Swaps and element order ---
void Swap(void* a, void* b, uint64_t size);  // no checks
void Swap(void* a, void* b, int64_t size);   // nothing for null, a == b or size <= 0
void ReverseElements(void* data, int64_t elms, int elm_size);
void MoveElement(void* data, int64_t elms, int elm_size, int64_t elm, int64_t new_index);
void MoveElmDown(void* data, int elm_size, int64_t elm, int64_t new_index, void* temp);

// --- Width-changing copies (dest, src, count); widening zero-extends, narrowing keeps low bits ---
void Copy8To16(void* dest, const void* src, int64_t elms);
void Copy8To32(void* dest, const void* src, int64_t elms);
void Copy16To32(void* dest, const void* src, int64_t elms);
void Copy24To32(void* dest, const void* src, int64_t elms);
void Copy16To8(void* dest, const void* src, int64_t elms);
void Copy24To16(void* dest, const void* src, int64_t elms);
void Copy32To8(void* dest, const void* src, int64_t elms);
void Copy32To16(void* dest, const void* src, int64_t elms);
void Copy32To24(void* dest, const void* src, int64_t elms);

}  // namespace OV
