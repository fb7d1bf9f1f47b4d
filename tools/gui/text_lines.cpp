// The settings texts' lines: "key value..." with '#' comments.
#include <sstream>

#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

// Keeps file order and repeated keys, and leaves their meaning to the caller. Lines read before a
// bad one stay in lines.
bool ParseLines(const std::string& text, std::vector<std::pair<std::string, std::vector<std::string>>>& lines,
                std::string& error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    // Cuts at the first '#' wherever it stands, so a value can't contain one.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key, word;
    // Blank and comment-only lines are skipped but still counted, which keeps the number in the
    // error true to the text.
    if (!(words >> key)) continue;
    std::vector<std::string> values;
    while (words >> word) values.push_back(word);
    if (values.empty()) {
      error = "line " + std::to_string(number) + ": \"" + key + "\" has no value";
      return false;
    }
    lines.push_back({key, values});
  }
  return true;
}

}  // namespace ov_gui_writer
