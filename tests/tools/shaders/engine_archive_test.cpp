// The engine archive the build ships holds, under Shader/, exactly the files
// the shader tool makes from the engine's own descriptions, each as one of them
// writes it: a description whose files the packing does not wait for shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/pak.h"
#include "tests/tools/shaders/shader_fixture.h"

namespace ov_test {
namespace {

using namespace OV;
using Files = std::map<std::string, std::vector<uint8_t>>;

// The archive's files under Shader/, by their path in it.
bool ArchiveShaderFiles(const Pak& pak, Files& files, std::string& error) {
  for (int i = 0; i < pak.totalFiles(); ++i) {
    const PakFile& entry = pak.file(i);
    if (entry.dir() || entry.removed()) continue;
    std::string path = EncodeUTF8(Str(entry.name)).text();
    for (int p = entry.parent; p >= 0; p = pak.file(p).parent)
      path = std::string(EncodeUTF8(Str(pak.file(p).name)).text()) + "/" + path;
    if (path.rfind("Shader/", 0) != 0) continue;
    File f;
    Mems<uint8_t> bytes;
    if (!f.openPakEntryDecompressed(entry, pak) || !f.readAll(bytes)) {
      error = "cannot read " + path + " from the archive";
      return false;
    }
    files[path].assign(bytes.data(), bytes.data() + bytes.elms());
  }
  return true;
}

// The files under root/Shader, by their path from root.
Files FolderFiles(const std::string& root) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/Shader")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[std::filesystem::relative(e.path(), root).generic_string()] =
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class EngineArchive : public ShaderFolder {};

TEST_F(EngineArchive, HoldsEveryFileTheShaderToolMakes) {
  // Every description the build runs the tool on, each into a folder of its
  // own: descriptions sharing a module write the same stage file, naming
  // their own library, and the build keeps whichever ran last.
  std::map<std::string, std::vector<std::vector<uint8_t>>> made;
  std::istringstream list(OV_SHADER_DESCRIPTIONS);
  int descriptions = 0;
  for (std::string description; std::getline(list, description, '|'); ++descriptions) {
    SCOPED_TRACE(description);
    ShaderDescription desc;
    std::string error, summary;
    const std::string out = path("out" + std::to_string(descriptions));
    ASSERT_TRUE(ReadShaderDescription(description, desc, error)) << error;
    ASSERT_TRUE(MakeShaderAssets(desc, GlslTools(), out, summary, error)) << error;
    for (auto& [name, bytes] : FolderFiles(out)) made[name].push_back(std::move(bytes));
  }
  ASSERT_GT(descriptions, 1);

  Pak pak;
  ASSERT_EQ(pak.open(Str(OV_ENGINE_PAK)), PAK_LOAD_OK) << OV_ENGINE_PAK;
  Files shipped;
  std::string error;
  ASSERT_TRUE(ArchiveShaderFiles(pak, shipped, error)) << error;

  for (const auto& [name, versions] : made) {
    const auto found = shipped.find(name);
    if (found == shipped.end()) {
      ADD_FAILURE() << "the archive lacks " << name;
      continue;
    }
    EXPECT_NE(std::find(versions.begin(), versions.end(), found->second), versions.end())
        << name << " differs from what the tool makes";
  }
  for (const auto& [name, bytes] : shipped)
    EXPECT_TRUE(made.count(name)) << "the archive holds " << name << ", which no description makes";
}

}  // namespace
}  // namespace ov_test
