// The seal check of app bundles: what passes, and the reason for each way a
// bundle can differ from what was sealed.
#include "launcher/apps/bundle_seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/launcher/apps/bundle_fixture.h"

namespace fs = std::filesystem;
using namespace ivntest;

namespace {

// Builds a small bundle, seals it with a test key, alters it in one way and holds the check to the
// exact reason it reports. The fixture prepares a sealed bundle and a trusted key before each
// test, so a test only makes its change and asks macCheckAppBundle again. Wanted changes need a
// new seal afterwards; unwanted ones are made after the seal. The tests at the end work on the
// list itself: parseSeal gets raw text, and sealBundle gets a bundle it must refuse.
constexpr const char* Id = "com.example.test.launcher";

class BundleSeal : public ::testing::Test {
 protected:
  // The key is trusted first because the check verifies the signature against it. Sealing comes
  // last, since a file written after it would count as a difference.
  void SetUp() override {
    trustTestKey();
    makeBundle(bundle, Id, "1.0");
    ASSERT_TRUE(seal(bundle));
  }
  TempDir dir;
  // Members are initialised in the order they are declared, so dir has to stay above bundle, and
  // bundle above c.
  std::string bundle = dir / "IVN.app";
  std::string c = bundle + "/Contents";
};

TEST_F(BundleSeal, ASealedBundlePassesUnderItsIdentifier) {
  // The preset text shows that a passing check leaves the error string as it was. An empty
  // identifier skips the comparison of names, and a null error is accepted.
  std::string error = "untouched";
  EXPECT_TRUE(ivn::macCheckAppBundle(bundle, Id, &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(ivn::macCheckAppBundle(bundle, "", nullptr));
}

TEST_F(BundleSeal, EveryDifferenceFromTheSealIsNamed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& c)> change;
    std::string reason;
  };
  // Each change gets the Contents folder of a fresh copy. The two bad signatures part ways on
  // length: 384 bytes of garbage get as far as verification, while the three bytes of "abc" count
  // as no signature.
  const Case cases[] = {
      {"file changed", [](auto& c) { writeFile(c + "/Resources/a.txt", "resource A\n"); },
       "signature invalid (Contents/Resources/a.txt changed)"},
      {"file added", [](auto& c) { writeFile(c + "/Resources/new.txt", ""); },
       "signature invalid (Contents/Resources/new.txt added)"},
      {"file removed", [](auto& c) { fs::remove(c + "/Resources/Bin/b.dat"); },
       "signature invalid (Contents/Resources/Bin/b.dat removed)"},
      {"folder added", [](auto& c) { fs::create_directory(c + "/Plugins"); },
       "signature invalid (Contents/Plugins added)"},
      {"exec bit changed", [](auto& c) { ::chmod((c + "/Resources/a.txt").c_str(), 0744); },
       "signature invalid (Contents/Resources/a.txt changed its exec bit)"},
      {"file became a link", [](auto& c) {
         fs::remove(c + "/Resources/a.txt");
         fs::create_symlink("Bin/b.dat", c + "/Resources/a.txt");
       },
       "signature invalid (Contents/Resources/a.txt changed its type)"},
      {"link retargeted", [](auto& c) {
         fs::remove(c + "/Frameworks/current");
         fs::create_symlink("../MacOS", c + "/Frameworks/current");
       },
       "signature invalid (Contents/Frameworks/current changed)"},
      {"link out of the bundle", [](auto& c) { fs::create_symlink("../../..", c + "/Resources/up"); },
       "signature invalid (Contents/Resources/up is a link leading out of the bundle)"},
      {"absolute link", [](auto& c) { fs::create_symlink("/etc", c + "/Resources/etc"); },
       "signature invalid (Contents/Resources/etc is a link leading out of the bundle)"},
      {"out through another link", [](auto& c) {
         // Read as plain text, parent/.. cancels out and the target is Contents/x, inside the
         // bundle. Followed on disk, parent is Contents, the next step up is IVN.app and the one
         // after is the folder around it, so x lies outside. The unsealed link parent is a
         // difference too, yet the reason must name sneak.
         fs::create_symlink("..", c + "/Resources/parent");
         fs::create_symlink("parent/../../x", c + "/Resources/sneak");
       },
       "signature invalid (Contents/Resources/sneak is a link leading out of the bundle)"},
      {"setuid bit", [](auto& c) { ::chmod((c + "/MacOS/launcher").c_str(), 04755); },
       "signature invalid (Contents/MacOS/launcher has a setuid or setgid bit)"},
      {"a FIFO", [](auto& c) { ::mkfifo((c + "/Resources/pipe").c_str(), 0644); },
       "signature invalid (Contents/Resources/pipe is not a file, folder or link)"},
      {"no seal", [](auto& c) { fs::remove(c + "/_Seal/files"); }, "not code (no seal)"},
      {"the seal list a FIFO", [](auto& c) {
         // A plain open of a FIFO for reading waits for a writer, and none comes here. The check
         // must see that this is no regular file and answer as if the list were gone, or the test
         // hangs.
         fs::remove(c + "/_Seal/files");
         ::mkfifo((c + "/_Seal/files").c_str(), 0644);
       },
       "not code (no seal)"},
      {"the signature a FIFO", [](auto& c) {
         // A missing list makes the bundle "not code", while a missing signature beside a list
         // makes it "signature invalid".
         fs::remove(c + "/_Seal/files.sig");
         ::mkfifo((c + "/_Seal/files.sig").c_str(), 0644);
       },
       "signature invalid (no seal signature)"},
      {"garbage signature", [](auto& c) { writeFile(c + "/_Seal/files.sig", std::string(384, 'x')); },
       "signature invalid (the seal's signature does not verify)"},
      {"short signature", [](auto& c) { writeFile(c + "/_Seal/files.sig", "abc"); },
       "signature invalid (no seal signature)"},
      {"list edited", [](auto& c) { writeFile(c + "/_Seal/files", readFile(c + "/_Seal/files") + "D Contents/X\n"); },
       "signature invalid (the seal's signature does not verify)"},
      {"huge list", [](auto& c) { fs::resize_file(c + "/_Seal/files", 65u << 20); },
       "signature invalid (the seal list is too large)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir copy;
    const std::string b = copy / "IVN.app";
    // The copy keeps changes from adding up over the cases. Without copy_symlinks the links would
    // be followed, and a link that arrives as a file or folder would itself differ from the seal.
    fs::copy(bundle, b, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    k.change(b + "/Contents");
    std::string error;
    EXPECT_FALSE(ivn::macCheckAppBundle(b, Id, &error));
    EXPECT_EQ(error, k.reason);
  }
}

TEST_F(BundleSeal, TheIdentifierMustMatch) {
  std::string error;
  // The expected identifier is a prefix of the real one, so a comparison of only the beginning
  // would pass by mistake.
  EXPECT_FALSE(ivn::macCheckAppBundle(bundle, "com.example.test", &error));
  EXPECT_EQ(error, "bundle identifier 'com.example.test.launcher', expected 'com.example.test'");
}

TEST_F(BundleSeal, ASealByAnotherKeyOrWithNoKeyFails) {
  std::string otherPrivate, otherPublic;
  ASSERT_TRUE(ivnrelease::generateRsaKey(3072, otherPrivate, otherPublic, nullptr));
  // The new seal fits the files and its signature is sound in itself; only the key is not the
  // trusted one. This separates trust in the key from the state of the files.
  ASSERT_TRUE(ivnrelease::sealBundle(bundle, otherPrivate, nullptr));
  std::string error;
  EXPECT_FALSE(ivn::macCheckAppBundle(bundle, Id, &error));
  EXPECT_EQ(error, "signature invalid (the seal's signature does not verify)");
  // With no key source nothing can be verified, and the check has to fail rather than skip the
  // signature. SetUp restores the key for the next test of this fixture.
  ivn::setSealKeySource(nullptr);
  EXPECT_FALSE(ivn::macCheckAppBundle(bundle, Id, &error));
}

TEST_F(BundleSeal, NamesWithBlanksAndControlsRoundTrip) {
  fs::create_directories(c + "/Helpers/IVN Client.app");
  writeFile(c + "/Helpers/IVN Client.app/100% \n.txt", "x");
  fs::create_symlink("IVN Client.app/100% \n.txt", c + "/Helpers/odd link");
  // The names were added after SetUp sealed the bundle, so it needs a second seal.
  ASSERT_TRUE(seal(bundle));
  std::string error;
  EXPECT_TRUE(ivn::macCheckAppBundle(bundle, Id, &error)) << error;
  // A blank separates fields and a newline ends a line, so both are escaped, as is the percent
  // sign itself: "100% \n.txt" becomes "100%25%20%0A.txt". A link's line gives its target before
  // its own path, and slashes stay as they are.
  EXPECT_NE(readFile(c + "/_Seal/files").find("L IVN%20Client.app/100%25%20%0A.txt Contents/Helpers/odd%20link\n"),
            std::string::npos);
}

TEST(SealList, MalformedListsAreRefused) {
  const std::string hash(64, 'a');
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"", "the seal list has no header"},
      {"ivn-seal 2\n", "the seal list has no header"},
      {"ivn-seal 1\nD a", "the seal list is cut off"},
      {"ivn-seal 1\nD b\nD a\n", "seal list line 3 is out of order or repeated"},
      {"ivn-seal 1\nD a\nD a\n", "seal list line 3 is out of order or repeated"},
      {"ivn-seal 1\nF " + hash + " y a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nF " + std::string(64, 'A') + " x a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nF " + hash + " x\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD ../a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD /a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD a//b\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD a b\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD a%2\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nD a%zz\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nL  a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\nX a\n", "seal list line 2 is malformed"},
      {"ivn-seal 1\n\n", "seal list line 2 is malformed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<ivn::SealEntry> entries;
    std::string reason;
    EXPECT_FALSE(ivn::parseSeal(k.text, entries, &reason));
    EXPECT_EQ(reason, k.reason);
    EXPECT_TRUE(entries.empty());
  }
}

TEST(SealList, SealingRefusesWhatNoBundleMayHold) {
  TempDir dir;
  const std::string bundle = dir / "IVN.app";
  makeBundle(bundle, Id, "1.0");
  // Three steps up from Resources end in the folder that holds IVN.app, so the link leaves the
  // bundle. Sealing must refuse it, so that no seal is made which the check would turn down.
  fs::create_symlink("../../../etc/passwd", bundle + "/Contents/Resources/passwd");
  std::string error;
  EXPECT_FALSE(ivnrelease::sealBundle(bundle, testKeys().privatePem, &error));
  EXPECT_NE(error.find("Contents/Resources/passwd is a link leading out of the bundle"), std::string::npos) << error;
}

}  // namespace
