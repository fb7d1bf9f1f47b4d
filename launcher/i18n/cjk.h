// Which face of the interface's CJK font collection suits a language: the
// collection holds its faces in the order Japanese, Korean, simplified
// Chinese, traditional Chinese, Hong Kong.
#pragma once
#include <cstdint>
#include <string_view>

namespace ivn::i18n {

enum CjkKind : uint32_t {
  CjkNone = 0,
  CjkJapanese = 1,  // also the pseudo language "qps-cjk"
  CjkKorean = 2,
  CjkSimplified = 3,
  CjkTraditional = 4,
  CjkHongKong = 5,  // Hong Kong and Macao
};

uint32_t CjkScript(std::string_view code);
// Kinds 1-5 give kind - 1; any other value gives the simplified Chinese face.
uint32_t CjkFaceIndex(uint32_t kind);

}  // namespace ivn::i18n
