// The ETC1, ETC2 and EAC block decoders: one block into 16 texels in row order
// (texel (x, y) at 4y + x; the standards number them column by column), or one texel.
#pragma once
#include <cstdint>

#include "engine/math/color.h"

namespace OV {

// --- Array form (returns true) and rows form (4 texels a row, pitch bytes apart) ---
bool DecompressBlockETC1(const uint8_t* b, Color* out);
bool DecompressBlockETC2RGB(const uint8_t* b, Color* out);
bool DecompressBlockETC2RGBA1(const uint8_t* b, Color* out);
bool DecompressBlockETC2RGBA(const uint8_t* b, Color* out);
bool DecompressBlockETC2R(const uint8_t* b, Color* out);    // (value, 0, 0, 255)
bool DecompressBlockETC2RS(const uint8_t* b, int8_t* out);
bool DecompressBlockETC2RG(const uint8_t* b, Color* out);   // (r, g, 0, 255)
bool DecompressBlockETC2RGS(const uint8_t* b, int8_t* out);  // r, g pairs

void DecompressBlockETC1(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RGB(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RGBA1(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RGBA(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2R(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RS(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RG(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockETC2RGS(const uint8_t* b, uint8_t* dest, int pitch);

// --- One texel (x, y in 0..3) ---
Color DecompressPixelETC1(const uint8_t* b, int x, int y);
Color DecompressPixelETC2RGB(const uint8_t* b, int x, int y);
Color DecompressPixelETC2RGBA1(const uint8_t* b, int x, int y);
Color DecompressPixelETC2RGBA(const uint8_t* b, int x, int y);
Color DecompressPixelETC2R(const uint8_t* b, int x, int y);
int DecompressPixelETC2RS(const uint8_t* b, int x, int y);
Color DecompressPixelETC2RG(const uint8_t* b, int x, int y);
int DecompressPixelETC2RGS(const uint8_t* b, int x, int y);  // r low byte, g's sign above

// --- The block decoders underneath ---
void DecodeETC2RGB(const uint8_t* b, Color* out);
void DecodeETC2RGBA1(const uint8_t* b, Color* out);
void DecodeETC2RGBA(const uint8_t* b, Color* out);
void DecodeEAC11(const uint8_t* b, uint16_t* out);  // 11 bits widened to 16
void DecodeEAC11S(const uint8_t* b, int16_t* out);

// The EAC 16-bit values as bytes, rounded to nearest.
uint8_t EAC11ToByte(uint16_t v);
int8_t EAC11SToByte(int16_t v);

}  // namespace OV
