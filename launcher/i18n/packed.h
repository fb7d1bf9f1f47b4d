// The packed message: one line that carries a whole message, as servers send it.
//   0x01 key { 0x1F letter name 0x1E value }
// letters: s text, i integer, f "decimals:number", k key, t duration (seconds),
// n item (2-5 parts split by 0x1D), m a nested packed message escaped with
// 0x1B + A [ ] ^ _ for 0x01 0x1B 0x1D 0x1E 0x1F.
#pragma once
#include <string_view>

#include "launcher/i18n/message.h"

namespace ivn::i18n {

// Nested packed messages deeper than this fail to decode, so such a text stays plain.
inline constexpr int PackedMaxDepth = 16;

// Fills message from text; on failure message is partly filled and not to be used.
bool DecodePacked(std::string_view text, Message& message);

}  // namespace ivn::i18n
