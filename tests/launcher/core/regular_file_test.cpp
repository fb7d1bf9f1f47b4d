// Reading files of the data root: only regular files, never waiting on what
// sits in their place, one line for each refusal.
#include "launcher/common/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/log_capture.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, removed with its contents afterwards; at() and write()
// take names relative to it.
class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ivn-regular-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the test reads the file.
  void write(const char* name, const std::string& bytes) const { std::ofstream(dir / name, std::ios::binary) << bytes; }

  fs::path dir;
};

// A FIFO with no writer, a socket, a folder and a device each come back at
// once, refused with their line; a missing file is refused without one.
TEST_F(RegularFile, WhatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    // Runs when the loop reaches the case, not when the table is built. Order matters: "link to a
    // FIFO" points at the FIFO made by the first case.
    std::function<std::string()> make;
    LinkRule links;
    bool logged;
  };
  const Case cases[] = {
      {"FIFO", [&] { ::mkfifo(at("fifo").c_str(), 0600); return at("fifo"); }, LinkRule::Follow, true},
      {"socket",
       [&] {
         // bind() creates the socket's entry in the folder, and the entry stays there after the
         // descriptor is closed.
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The structure is zeroed and one byte is held back, so the path stays terminated.
         std::strncpy(address.sun_path, at("sock").c_str(), sizeof address.sun_path - 1);
         ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(s);
         return at("sock");
       },
       LinkRule::Follow, true},
      {"folder", [&] { fs::create_directory(dir / "sub"); return at("sub"); }, LinkRule::Follow, true},
      {"device", [] { return std::string("/dev/zero"); }, LinkRule::Follow, true},
      {"link to a FIFO", [&] { fs::create_symlink(at("fifo"), dir / "to-fifo"); return at("to-fifo"); },
       LinkRule::Follow, true},
      {"link where none is taken",
       [&] {
         // The target is an ordinary readable file, so only LinkRule::Refuse can cause the
         // refusal.
         write("plain", "x");
         fs::create_symlink(at("plain"), dir / "to-plain");
         return at("to-plain");
       },
       LinkRule::Refuse, true},
      {"missing", [&] { return at("missing"); }, LinkRule::Follow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    ovtest::LogCapture log;
    EXPECT_EQ(openRegularFile(path, c.links), -1);
    EXPECT_EQ(openRegularStream(path, c.links), nullptr);
    std::string out = "kept";
    EXPECT_EQ(readRegularFile(path, 100, out, c.links), FileRead::Refused);
    EXPECT_EQ(out, "kept");
    const std::string line = "[launcher] not a regular file, not read: " + path;
    // Each of the three calls above logs its own refusal, hence three equal lines; a missing path
    // must log nothing.
    EXPECT_EQ(log.taken(), c.logged ? std::vector<std::string>(3, line) : std::vector<std::string>{});
  }
}

TEST_F(RegularFile, ARegularFileIsReadUpToTheCap) {
  write("five", "12345");
  write("empty", "");
  std::string out = "kept";
  // The cap is inclusive: five bytes pass with a cap of 5 and are TooLarge with 4, and an empty
  // file passes with 0. A file over the cap leaves out untouched.
  EXPECT_EQ(readRegularFile(at("five"), 5, out), FileRead::Read);
  EXPECT_EQ(out, "12345");
  out = "kept";
  EXPECT_EQ(readRegularFile(at("five"), 4, out), FileRead::TooLarge);
  EXPECT_EQ(out, "kept");
  // out still holds "kept" here, so the empty result shows that a successful read replaces the old
  // content.
  EXPECT_EQ(readRegularFile(at("empty"), 0, out), FileRead::Read);
  EXPECT_EQ(out, "");

  // Without a link rule argument, links are followed to their regular file.
  fs::create_symlink(at("five"), dir / "link");
  EXPECT_EQ(readRegularFile(at("link"), 5, out), FileRead::Read);
  EXPECT_EQ(out, "12345");

  // The stream reads as a blocking one would: all of it, then the end.
  FILE* file = openRegularStream(at("five"));
  ASSERT_NE(file, nullptr);
  // Larger than the file, so fread has to run into the end: it returns 5 and sets the end-of-file
  // flag, where a read error would set the error flag instead.
  char bytes[8];
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
  EXPECT_TRUE(std::feof(file));
  std::fclose(file);
}

}  // namespace
}  // namespace ivn
