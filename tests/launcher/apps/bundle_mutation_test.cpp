// Mutated zips and seal lists: every one installs, or fails with its key or
// reason, and leaves nothing behind outside Apps/ (run under ASan+UBSan too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_install.h"
#include "launcher/install/manifest_signature.h"
#include "tests/launcher/apps/bundle_fixture.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

std::string mutated(std::string bytes, std::mt19937& random) {
  const int flips = 1 + int(random() % 4);
  for (int i = 0; i < flips && !bytes.empty(); ++i) {
    const size_t at = random() % bytes.size();
    switch (random() % 3) {
      case 0: bytes[at] = char(random()); break;
      case 1: bytes.erase(at, 1 + random() % 16); break;
      default: bytes.insert(at, std::string(1 + random() % 8, char(random())));
    }
  }
  return bytes;
}

TEST(BundleMutations, MutatedZipsInstallOrFailWithTheirKey) {
  trustTestKey();
  TempDir src, root;
  makeBundle(src / "IVN.app", ivn::launcherBundleId(), "1.0");
  fs::create_symlink("../Resources/a.txt", src / "IVN.app/Contents/MacOS/alias");
  ASSERT_TRUE(seal(src / "IVN.app"));
  fs::create_directories(root / "Apps");
  const std::string zip = root / "Apps/IVN.app.zip";
  ASSERT_TRUE(ivnrelease::packBundleZip(src / "IVN.app", zip, nullptr));
  const std::string original = readFile(zip);
  std::mt19937 random(20);
  for (int round = 0; round < 150; ++round) {
    writeFile(zip, mutated(original, random));
    std::string key;
    const bool ok = ivn::macInstallAppBundles(root.path(), {{"Apps/IVN.app.zip", ivn::sha256File(zip.c_str())}}, key,
                                              [](const std::string&) {}, nullptr);
    SCOPED_TRACE(round);
    if (ok) {
      EXPECT_TRUE(ivn::macCheckAppBundle(root / "Apps/IVN.app", ivn::launcherBundleId(), nullptr));
    } else {
      EXPECT_TRUE(key == "launcher.patch.corrupt" || key == "launcher.patch.app_invalid") << key;
    }
    for (const auto& e : fs::directory_iterator(root.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "Apps" || name == ".ivn-patch-apps") << name;
    }
    EXPECT_FALSE(fs::exists(root / ("Apps/.stage-" + std::to_string(::getpid()))));
  }
}

TEST(BundleMutations, MutatedSealListsParseOrGiveAReason) {
  TempDir dir;
  makeBundle(dir / "IVN.app", "x", "1.0");
  fs::create_directories(dir / "IVN.app/Contents/Helpers/IVN Client.app");
  ASSERT_TRUE(seal(dir / "IVN.app"));
  const std::string list = readFile(dir / "IVN.app/Contents/_Seal/files");
  std::mt19937 random(21);
  for (int round = 0; round < 2000; ++round) {
    std::vector<ivn::SealEntry> entries;
    std::string reason;
    if (!ivn::parseSeal(mutated(list, random), entries, &reason)) {
      EXPECT_FALSE(reason.empty());
      continue;
    }
    for (const ivn::SealEntry& e : entries) {
      const std::string wrapped = "/" + e.path + "/";
      EXPECT_TRUE(e.path[0] != '/' && wrapped.find("/../") == std::string::npos && wrapped.find("//") == std::string::npos)
          << e.path;
    }
  }
}

}  // namespace
