// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards.
#pragma once
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "engine/base/env.h"

namespace ov_test {

class TempFolder {
 public:
  explicit TempFolder(const char* base = nullptr) {
    const char* tmp = OV::EnvGet("TMPDIR");
    std::string pattern = std::string(base ? base : (tmp ? tmp : "/tmp")) + "/ov_test_XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ov_test
