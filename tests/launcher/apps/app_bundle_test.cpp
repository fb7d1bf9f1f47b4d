// Reading a bundle's property list: what gives an empty value instead of a
// crash or a huge allocation.
#include "launcher/apps/app_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "launcher/apps/bundle_ids.h"

#include "tests/launcher/apps/bundle_fixture.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

TEST(InfoPlist, UnusableListsGiveEmptyValues) {
  struct Case {
    const char* what;
    std::string text;
    std::string value;
  };
  const std::string dict = "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>run</string>"
                           "<key>Number</key><integer>5</integer></dict></plist>";
  const Case cases[] = {
      {"a dictionary", dict, "run"},
      {"garbage", "\x01\x02garbage\xff", ""},
      {"an array", "<plist version=\"1.0\"><array><string>run</string></array></plist>", ""},
      {"empty", "", ""},
      {"cut off", dict.substr(0, dict.size() / 2), ""},
      {"binary header, no body", "bplist00", ""},
      {"over a megabyte", dict + std::string(2 << 20, ' '), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    fs::create_directories(dir / "X.app/Contents");
    writeFile(dir / "X.app/Contents/Info.plist", k.text);
    EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleExecutable"), k.value);
    EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "Number"), "");
  }
}

TEST(InfoPlist, BinaryListsFromPlistutilAreRead) {
  TempDir dir;
  fs::create_directories(dir / "X.app/Contents");
  writeFile(dir / "xml.plist", infoPlist("com.example.x", "0.13", "launcher"));
  const std::string command = "plistutil -i '" + (dir / "xml.plist") + "' -o '" + (dir / "X.app/Contents/Info.plist") + "'";
  if (std::system(("command -v plistutil >/dev/null && " + command).c_str()) != 0) GTEST_SKIP() << "no plistutil";
  EXPECT_EQ(readFile(dir / "X.app/Contents/Info.plist").substr(0, 8), "bplist00");
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleShortVersionString"), "0.13");
  const std::string truncated = readFile(dir / "X.app/Contents/Info.plist");
  writeFile(dir / "X.app/Contents/Info.plist", truncated.substr(0, truncated.size() - 20));
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleShortVersionString"), "");
}

// A binary list whose UTF-16 version string holds U+0000 (a fuzzer's find):
// that one value is refused, the rest of the list still reads.
TEST(InfoPlist, AStringHoldingNulIsRefusedNotAborted) {
  TempDir dir;
  fs::create_directories(dir / "X.app/Contents");
  fs::copy_file(IVN_APPS_FIXTURES "/nul16.plist", dir / "X.app/Contents/Info.plist");
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleShortVersionString"), "");
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleExecutable"), "launcher");
}

// A binary list whose ASCII-typed executable name holds byte 0x9E (a
// fuzzer's find): refused, as it is no text; the UTF-16 version still reads.
TEST(InfoPlist, AnAsciiStringWithOtherBytesIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "X.app/Contents");
  fs::copy_file(IVN_APPS_FIXTURES "/ascii_9e.plist", dir / "X.app/Contents/Info.plist");
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleExecutable"), "");
  EXPECT_EQ(ivn::macInfoPlistString(dir / "X.app", "CFBundleShortVersionString"), "1.2 \u00e9");
}

// The managed client is run only when its seal passes; otherwise the one in
// the launcher's own bundle is, and the refusal says why.
TEST(ClientExecutable, TheManagedClientNeedsItsSeal) {
  struct Case {
    const char* what;
    std::function<void(const std::string& bundle)> change;
    bool managed;
    std::string refused;  // after "<bundle> refused: "
  };
  const Case cases[] = {
      {"sealed", [](auto&) {}, true, ""},
      {"a file changed", [](auto& b) { writeFile(b + "/Contents/Resources/a.txt", "x"); }, false,
       "signature invalid (Contents/Resources/a.txt changed)"},
      {"the launcher's identifier", nullptr, false,
       "bundle identifier '" + ivn::launcherBundleId() + "', expected '" + ivn::clientBundleId() + "'"},
      {"Info.plist a fuzzer's, unsealed",
       [](auto& b) {
         fs::remove_all(b + "/Contents/_Seal");
         fs::copy_file(IVN_APPS_FIXTURES "/nul16.plist", b + "/Contents/Info.plist", fs::copy_options::overwrite_existing);
       },
       false, "not code (no seal)"},
  };
  trustTestKey();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const std::string managed = dir / "root/Apps/IVN Client.app", own = dir / "IVN.app";
    makeBundle(managed, k.change ? ivn::clientBundleId() : ivn::launcherBundleId(), "2.0", "", "client");
    ASSERT_TRUE(seal(managed));
    if (k.change) k.change(managed);
    makeBundle(own + "/Contents/Helpers/IVN Client.app", ivn::clientBundleId(), "1.0", "", "client");
    ivn::setAppsLayout({true, false, own, dir / "root"});
    std::string refused;
    const std::string exe = ivn::macClientExecutable(&refused);
    EXPECT_EQ(exe, (k.managed ? managed : own + "/Contents/Helpers/IVN Client.app") + "/Contents/MacOS/client");
    EXPECT_EQ(refused, k.refused.empty() ? "" : managed + " refused: " + k.refused);
  }
  ivn::setAppsLayout({});
}

}  // namespace
