// The Unicode machinery under the chat-alias name rules: a strict UTF-8
// decoder, canonical decomposition and composition (Normalization Forms D and
// C), the full lower-case mapping and the script repertoire, all driven by the
// tables of naming_tables.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ivn::naming {

// Well-formed UTF-8 as RFC 3629 defines it. An ill-formed sequence sets
// illFormed, gives U+FFFD and decoding goes on after its longest valid prefix.
std::u32string DecodeUtf8(const char* bytes, size_t length, bool& illFormed);

uint8_t CombiningClass(char32_t codePoint);
std::u32string Nfd(const std::u32string& codePoints);
std::u32string Nfc(const std::u32string& codePoints);
std::u32string ToLower(const std::u32string& codePoints);
// The script number of the repertoire range holding the code point, 0 when none.
uint8_t RepertoireScript(char32_t codePoint);

}  // namespace ivn::naming
