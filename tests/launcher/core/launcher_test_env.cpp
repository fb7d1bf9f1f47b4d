/*
 * Whole-file helpers in binary mode, so line ends pass through unchanged.
 */
#include "tests/launcher/core/launcher_test_env.h"

#include <fstream>
#include <sstream>

namespace ivn::testing {

// Makes missing parent folders first, as ofstream does not; existing content is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ivn::testing
