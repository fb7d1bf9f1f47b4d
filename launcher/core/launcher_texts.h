// Texts the launcher shows in several places: sizes and the up-to-date line.
#pragma once
#include <string>

namespace ivn {

std::string byteSizeText(double bytes);
std::string upToDateText();

}  // namespace ivn
