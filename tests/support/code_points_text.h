// Code points as test messages write them: hexadecimal, at least four digits,
// one blank between ("0041 0308").
#pragma once
#include <cstdio>
#include <string>

namespace ovtest {

template <typename CodePoints>
std::string ShowCodePoints(const CodePoints& codePoints) {
  std::string out;
  char cell[16];
  for (char32_t c : codePoints) {
    std::snprintf(cell, sizeof cell, "%s%04X", out.empty() ? "" : " ", unsigned(c));
    out += cell;
  }
  return out;
}

}  // namespace ovtest
