// The BC block codecs: decoders of BC1 to BC7 (one block into 16 texels, or
// one texel) and the BC1-BC5 image encoder. Texel i of a block is (i & 3, i >> 2).
#pragma once
#include <cstdint>

#include "engine/math/color.h"

namespace OV {

class Image;

// --- Decoding: array form (16 texels in row order) and rows form (4 texels a row) ---
void DecompressBlockBC1(const uint8_t* b, Color* out);
void DecompressBlockBC2(const uint8_t* b, Color* out);
void DecompressBlockBC3(const uint8_t* b, Color* out);
void DecompressBlockBC4(const uint8_t* b, Color* out);     // (value, 0, 0, 255)
void DecompressBlockBC4S(const uint8_t* b, int8_t* out);
void DecompressBlockBC5(const uint8_t* b, Color* out);     // (r, g, 0, 255)
void DecompressBlockBC5S(const uint8_t* b, int8_t* out);   // r, g pairs
void DecompressBlockBC6H(const uint8_t* b, uint16_t* out);  // half r, g, b triples
void DecompressBlockBC7(const uint8_t* b, Color* out);

void DecompressBlockBC1(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC2(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC3(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC4(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC4S(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC5(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC5S(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC6H(const uint8_t* b, uint8_t* dest, int pitch);
void DecompressBlockBC7(const uint8_t* b, uint8_t* dest, int pitch);

// --- One texel (x, y in 0..3) ---
Color DecompressPixelBC1(const uint8_t* b, int x, int y);
Color DecompressPixelBC2(const uint8_t* b, int x, int y);
Color DecompressPixelBC3(const uint8_t* b, int x, int y);
Color DecompressPixelBC4(const uint8_t* b, int x, int y);
int DecompressPixelBC4S(const uint8_t* b, int x, int y);
Color DecompressPixelBC5(const uint8_t* b, int x, int y);
int DecompressPixelBC5S(const uint8_t* b, int x, int y);       // r low byte, g the next
uint64_t DecompressPixelBC6H(const uint8_t* b, int x, int y);  // halves r, g, b from the low bits
Color DecompressPixelBC7(const uint8_t* b, int x, int y);

// The standards' decodes; a reserved mode gives zero texels and false.
bool DecodeBC7(const uint8_t* b, Color* out);
bool DecodeBC6H(const uint8_t* b, uint16_t* out, bool is_signed);

// --- Encoding ---
// src into dest, already created in a BC1..BC5_SIGN hardware type; every mip
// level both have is written, rows of blocks on the image worker pool (at most
// max_threads threads; -1 all). False for another type or a failed lock.
bool CompressBC(const Image& src, Image& dest, int max_threads = -1);

}  // namespace OV
