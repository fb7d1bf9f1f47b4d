// A temporary shader folder that ShaderFolder points at while it lives.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/shader.h"

namespace ovtest {

// Makes a fresh directory under /tmp with a Shader/Vulkan tree inside, points the global
// OV::ShaderFolder at it, and on destruction restores the old value before deleting the tree.
// Nested scopes must end in reverse order, since each one puts back the value it found.
class ShaderFolderScope {
 public:
  ShaderFolderScope() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/ov_shader_XXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/Shader/Vulkan");
    saved_ = OV::ShaderFolder;
    OV::ShaderFolder = OV::Str((root + "/Shader/Vulkan/").c_str());
  }
  ~ShaderFolderScope() {
    OV::ShaderFolder = saved_;
    std::filesystem::remove_all(root);
  }
  std::string put(const char* name, const std::vector<uint8_t>& bytes) const {
    std::string path = root + "/Shader/Vulkan/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
  }

  std::string root;

 private:
  OV::Str saved_;
};

}  // namespace ovtest
