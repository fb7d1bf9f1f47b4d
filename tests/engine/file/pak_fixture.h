// Helpers for the Pak tests: entry trees for the writer, archives written to
// a test folder, and the global PakSet and data path put back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/pak_set.h"
#include "tests/engine/file/file_bytes.h"
#include "tests/engine/file/temp_folder.h"
#include "tools/pak/pak_writer.h"

namespace ov_test {

using pak_tool::Entry;

inline OV::DateTime SampleTime() {
  OV::DateTime t;
  t.year = 2024, t.month = 5, t.day = 6, t.hour = 7, t.minute = 8, t.second = 9;
  return t;
}

inline Entry FileEntry(const char16_t* name, const Bytes& data, uint8_t compression = 0, uint8_t flags = 0) {
  Entry e;
  e.name = name;
  e.flags = flags;
  e.compression = compression;
  e.data = data;
  e.time = SampleTime();
  return e;
}

inline Entry FileEntry(const char16_t* name, const std::string& text, uint8_t compression = 0, uint8_t flags = 0) {
  return FileEntry(name, Bytes(text.begin(), text.end()), compression, flags);
}

inline Entry Removed(const char16_t* name) { return FileEntry(name, "", 0, OV::PF_REMOVED); }

inline Entry DirEntry(const char16_t* name, std::vector<Entry> children, uint8_t flags = 0) {
  Entry e = FileEntry(name, "", 0, flags);
  e.children = std::move(children);
  return e;
}

// Data that compresses well but not to nothing, so every codec has work.
inline Bytes Compressible(size_t n, uint32_t seed = 7) {
  Bytes out(n);
  Bytes noise = Pattern(64, seed);
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i / 97) ^ noise[i % 64]);
  return out;
}

// The rest of f as text.
inline std::string ReadRest(OV::File& f) {
  std::string s(size_t(std::max<int64_t>(f.left(), 0)), '\0');
  f.get(s.data(), int(s.size()));
  return s;
}

inline Bytes ReadRestBytes(OV::File& f) {
  Bytes b(size_t(std::max<int64_t>(f.left(), 0)));
  f.get(b.data(), int(b.size()));
  return b;
}

inline OV::Str Wide(const std::string& utf8) { return OV::DecodeUTF8(utf8.c_str()); }
inline std::string Narrow(const OV::Str& s) { return OV::EncodeUTF8(s).text(); }

// A test folder for archives; the global PakSet, the emoji archive and the
// data path are reset when the test ends.
class PakFolderTest : public ::testing::Test {
 protected:
  PakFolderTest() {
    if (!getcwd(start_dir_, sizeof(start_dir_))) start_dir_[0] = 0;
  }
  void TearDown() override {
    OV::Paks.del();
    OV::SetDataPath(OV::Str());
    if (start_dir_[0]) {
      EXPECT_EQ(chdir(start_dir_), 0);
    }
  }
  // Relative names then resolve in the test folder, until the test ends.
  void enterFolder() { ASSERT_EQ(chdir(dir.path().c_str()), 0); }

  // Writes the archive into the folder and returns its full name.
  OV::Str writePak(const std::string& file, const std::vector<Entry>& roots, int version = 6,
                   const pak_tool::Options& options = {}) {
    WriteDisk(dir / file, pak_tool::WritePak(roots, version, nullptr, options));
    return Wide(dir / file);
  }
  OV::Str path(const std::string& name) const { return Wide(dir / name); }

  TempFolder dir;

 private:
  char start_dir_[4096];
};

}  // namespace ov_test
