// Per-format pixel codecs on a pixel address: decoders to a Color, a Vec4 or a
// value (stored, or in linear light), encoders from them, and the stores that
// first reduce a colour to the image's logical type.
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/vec4.h"

namespace OV {

class Image;

float DecodeValue(const void* pixel, const Image& image, bool flat, int x, int y, int z);
float DecodeValueLinear(const void* pixel, const Image& image, bool flat, int x, int y, int z);
float DecodeValueLinearPlain(const void* pixel, int hw_type);
Color DecodeColor(const void* pixel, const Image& image, bool flat, int x, int y, int z);
Vec4 DecodeColorF(const void* pixel, const Image& image, bool flat, int x, int y, int z);
Vec4 DecodeColorFLinear(const void* pixel, const Image& image, bool flat, int x, int y, int z);
Vec4 DecodeColorFLinearPlain(const void* pixel, int hw_type);
Color DecodeBlockPixel(const Image& image, int x, int y);
Color DecodeBlockPixel3D(const Image& image, int x, int y, int z);

void EncodeValue(void* pixel, int hw_type, float v);
void EncodeValueLinear(void* pixel, int hw_type, float v);
void EncodeColor(void* pixel, int hw_type, const Color& c);
void EncodeColorF(void* pixel, int hw_type, const Vec4& c);
void EncodeColorFLinear(void* pixel, int hw_type, const Vec4& c);
void EncodeColorFSRGB(void* pixel, int hw_type, const Vec4& c);

using StoreColorFFunc = void (*)(void* pixel, int type, int hw_type, const Vec4& c);
void StoreColor(void* pixel, int type, int hw_type, const Color& c);
void StoreColorF(void* pixel, int type, int hw_type, const Vec4& c);
void StoreColorFLinear(void* pixel, int type, int hw_type, const Vec4& c);
void StoreColorFSRGB(void* pixel, int type, int hw_type, const Vec4& c);

// The conversion rules, for the jobs that work in bytes.
uint8_t Unorm8(float x);
int8_t Snorm8(float x);
uint8_t SignedToByte(int8_t s);

}  // namespace OV
