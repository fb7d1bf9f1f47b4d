// Files dropped on the window: the names of one drop gathered until the drop
// completes, then handed over together.
#pragma once
#include <string>
#include <vector>

namespace platform {

class FileDrop {
 public:
  void add(const char* utf8_path);
  // The names of the finished drop (empty when it held none); starts a new drop.
  std::vector<std::string> complete();
  bool pending() const { return !paths_.empty(); }

 private:
  std::vector<std::string> paths_;
};

}  // namespace platform
