// Test doubles for the launcher core's seams: an application host with a
// window and scripted input, and a temporary folder removed afterwards.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "launcher/core/app_host.h"

namespace ivn::testing {

class FakeHost : public StoredAppHost {
 public:
  bool hasWindow() const override { return true; }
  OV::VecI2 windowPos() const override { return pos; }
  void setWindowPos(int x, int y) override {
    pos = OV::VecI2(x, y);
    moves.push_back(pos);
  }
  OV::RectI windowRect(bool client) const override {
    OV::VecI2 s = client ? clientSize : frameSize;
    return OV::RectI(pos.x, pos.y, pos.x + s.x, pos.y + s.y);
  }
  OV::VecI2 windowPointSize() const override { return clientSize; }
  bool windowMinimized() const override { return minimized; }
  uint8_t escState() const override { return esc; }
  uint8_t mouseButtonState() const override { return button; }
  OV::VecI2 mousePos() const override { return mouse; }
  OV::VecI2 cursorPos() const override { return cursor; }

  OV::VecI2 pos{0, 0};
  OV::VecI2 frameSize{1280, 760}, clientSize{1280, 760};
  bool minimized = false;
  uint8_t esc = 0, button = 0;
  OV::VecI2 mouse{0, 0}, cursor{0, 0};
  std::vector<OV::VecI2> moves;
};

// A setting for one scope (nullopt hides it), as EnvGet and a started child see it.
using OV::ScopedEnv;

// A fresh folder under the system's temporary folder; the working directory
// is put back too, since the layout under test changes it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ivn-core-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    cwd_ = std::filesystem::current_path();
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::current_path(cwd_, error);
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
  std::filesystem::path cwd_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace ivn::testing
