// Reading a bundle's property list: what gives an empty value instead of a
// crash or a huge allocation.
#include "launcher/apps/app_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
