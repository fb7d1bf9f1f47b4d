// Sealed app bundles for the bundle tests: a test release key (made once per
// program), bundles laid out as the launcher expects, sealed by the release
// tool's code, and the key handed to the seal check.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/apps/bundle_seal.h"
#include "tests/launcher/install/test_dir.h"
#include "tools/release/release_bundle.h"
#include "tools/release/release_signing.h"

namespace ivntest {

struct TestKeys {
  std::string privatePem, publicPem;
};

inline const TestKeys& testKeys() {
  static const TestKeys keys = [] {
    TestKeys k;
    ivnrelease::generateRsaKey(3072, k.privatePem, k.publicPem, nullptr);
    return k;
  }();
  return keys;
}

inline const std::string& testPublicKey() { return testKeys().publicPem; }
inline void trustTestKey() { ivn::setSealKeySource(&testPublicKey); }

inline std::string infoPlist(const std::string& id, const std::string& version, const std::string& exe) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  if (!exe.empty()) text += "<key>CFBundleExecutable</key><string>" + exe + "</string>\n";
  if (!id.empty()) text += "<key>CFBundleIdentifier</key><string>" + id + "</string>\n";
  if (!version.empty()) text += "<key>CFBundleShortVersionString</key><string>" + version + "</string>\n";
  return text + "</dict>\n</plist>\n";
}

// bundle/Contents/{Info.plist, MacOS/<exe>, Resources/a.txt, Resources/Bin/b.dat,
// Frameworks/current -> ../Resources}; the executable is a copy of program
// (a tiny script when empty). Not sealed.
inline void makeBundle(const std::string& bundle, const std::string& id, const std::string& version,
                       const std::string& program = "", const std::string& exe = "launcher") {
  namespace fs = std::filesystem;
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::create_directories(bundle + "/Contents/Resources/Bin");
  fs::create_directories(bundle + "/Contents/Frameworks");
  writeFile(bundle + "/Contents/Info.plist", infoPlist(id, version, exe));
  const std::string exePath = bundle + "/Contents/MacOS/" + exe;
  if (program.empty()) writeFile(exePath, "#!/bin/sh\nexit 0\n");
  else fs::copy_file(program, exePath, fs::copy_options::overwrite_existing);
  ::chmod(exePath.c_str(), 0755);
  writeFile(bundle + "/Contents/Resources/a.txt", "resource a\n");
  writeFile(bundle + "/Contents/Resources/Bin/b.dat", std::string(5000, 'b'));
  fs::create_symlink("../Resources", bundle + "/Contents/Frameworks/current");
}

inline bool seal(const std::string& bundle) {
  return ivnrelease::sealBundle(bundle, testKeys().privatePem, nullptr);
}

}  // namespace ivntest
