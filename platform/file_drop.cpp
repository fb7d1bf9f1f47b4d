/*
 * Gathers paths, skipping null or empty ones; complete swaps them out, leaving the list empty.
 */
#include "platform/file_drop.h"

namespace platform {

void FileDrop::add(const char* utf8_path) {
  if (utf8_path && *utf8_path) paths_.emplace_back(utf8_path);
}

std::vector<std::string> FileDrop::complete() {
  std::vector<std::string> out;
  out.swap(paths_);
  return out;
}

}  // namespace platform
