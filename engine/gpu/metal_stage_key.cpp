/*
 * Hashes everything that selects a stage and returns the SHA-256 digest as 64 uppercase
 * hexadecimal digits, used as the record's file name. The order and width of the hashed pieces are
 * part of that name: any change here makes existing records impossible to find.
 */
#include "engine/gpu/metal_stage_key.h"

#include "engine/file/sha256.h"

#ifndef OV_SHADER_SALT
#error "OV_SHADER_SALT must name the build's shader salt"
#endif

namespace OV {

const char* MetalStageSalt() { return OV_SHADER_SALT; }

// Lowest byte first on any host: 258 is hashed as 2, 1, 0, 0.
static void PutInt32(SHA256& hash, int32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  hash.update(bytes, 4);
}

Str MetalStageKey(std::span<const uint8_t> code, std::span<const uint32_t> binding_words, uint8_t clip,
                  uint8_t variant, const std::span<const uint8_t>* extra) {
  static_assert(sizeof(OV_SHADER_SALT) == 65, "the salt is 64 hexadecimal digits");
  SHA256 hash;
  hash.update(OV_SHADER_SALT, 65);  // with its terminating zero
  // Both lengths go in ahead of the data, so bytes can't shift between code and binding words and
  // give the same input.
  PutInt32(hash, int32_t(code.size()));
  PutInt32(hash, int32_t(binding_words.size()));
  hash.update(code.data(), int(code.size()));
  for (uint32_t word : binding_words) PutInt32(hash, int32_t(word));
  hash.update(&clip, 1);
  // Variant 0 adds no byte.
  if (variant) hash.update(&variant, 1);
  // A null extra adds nothing, while an empty one still adds its zero length, so the two give
  // different keys.
  if (extra) {
    PutInt32(hash, int32_t(extra->size()));
    hash.update(extra->data(), int(extra->size()));
  }
  const uint8_t* digest = hash.finalize();
  static constexpr char Digits[] = "0123456789ABCDEF";
  char text[65];
  for (int i = 0; i < 32; i++) {
    text[i * 2] = Digits[digest[i] >> 4];
    text[i * 2 + 1] = Digits[digest[i] & 15];
  }
  text[64] = 0;
  return Str(text);
}

}  // namespace OV
