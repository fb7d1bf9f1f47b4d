#include "engine/misc/path.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/text.h"
#include "tests/engine/misc/str_text.h"

using namespace OV;

namespace {

std::u16string U(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }
using ov_test::U;

}  // namespace

TEST(PathPredicates, AbsoluteAndRoot) {
  struct Case {
    const char16_t* path;
    bool absolute, root;
  };
  const Case cases[] = {
      {u"C:x", true, false},      {u"a/C:", false, false},      {u"/a", true, false},
      {u"\\a", true, false},      {u"a/b", false, false},       {u"C:", true, true},
      {u"C:/", true, true},       {u"C://", true, false},       {u"/", true, true},
      {u"/Volumes/Disk", true, true}, {u"/Volumes/Disk/", true, true}, {u"/Volumes/Disk/x", true, false},
      {u"/Volumes/", true, false}, {u"", false, false},
  };
  for (const Case& k : cases) {
    // The message narrows each UTF-16 unit to a char, which is enough for these ASCII paths.
    EXPECT_EQ(IsAbsolutePath(k.path), k.absolute) << std::string(k.path, k.path + Length(k.path));
    EXPECT_EQ(IsRootPath(k.path), k.root) << std::string(k.path, k.path + Length(k.path));
  }
  EXPECT_FALSE(IsAbsolutePath(nullptr));
  EXPECT_FALSE(IsRootPath(nullptr));
}

TEST(PathPieces, GetBase) {
  struct Case {
    const char16_t* path;
    bool keep_trailing;
    const char16_t* expected;  // null: null result
  };
  const Case cases[] = {
      {u"a/b/c.txt", false, u"c.txt"}, {u"a/b/", false, u"b"},   {u"a/b/", true, u"b/"},
      {u"C:/", false, u"C:"},          {u"C:/", true, u"C:/"},    {u"/", false, u""},
      {u"/Volumes/Disk", false, u"/Volumes/Disk"}, {u"name", false, u"name"}, {u"a\\b", false, u"b"},
      {u"", false, nullptr},
  };
  for (const Case& k : cases) {
    // A fresh zeroed buffer for each case keeps text from an earlier one out of the result.
    PathBuffer buffer = {};
    EXPECT_EQ(U(GetBase(k.path, k.keep_trailing, buffer)), U(k.expected));
  }
  PathBuffer buffer = {};
  EXPECT_EQ(GetBase(nullptr, false, buffer), nullptr);
  EXPECT_EQ(U(FileName(Str(u"x/y/z.png"))), u"z.png");
}

TEST(PathPieces, FileDir) {
  struct Case {
    const char16_t* path;
    int tail_mode;
    const char16_t* expected;
  };
  // Mode 0 drops the separator after the folder, 1 keeps it, and -1 follows the input: "a/b/c"
  // gives "a/b", but "a/b/c/" gives "a/b/". A leading separator is kept in modes 0 and -1, so "/c"
  // gives "/". A path with no folder above its last part gives an empty text.
  const Case cases[] = {
      {u"a/b/c", 0, u"a/b"},   {u"a/b/c", 1, u"a/b/"},  {u"a/b/c", -1, u"a/b"},  {u"a/b/c/", -1, u"a/b/"},
      {u"a/b/c/", 0, u"a/b"},  {u"c", -1, u""},         {u"/c", -1, u"/"},        {u"/c", 0, u"/"},
      {u"C:/", 1, u""},        {u"\\\\server", -1, u"\\\\"}, {u"a\\b", 1, u"a\\"}, {u"a/", 1, u""},
  };
  for (const Case& k : cases) {
    PathBuffer buffer = {};
    EXPECT_EQ(U(FileDir(k.path, k.tail_mode, buffer)), U(k.expected))
        << std::string(k.path, k.path + Length(k.path)) << " mode " << k.tail_mode;
  }
  // The Str form behaves as mode -1; mode 0 would give "a/b" here.
  EXPECT_EQ(U(FileDir(Str(u"a/b/c/"))), u"a/b/");
}

TEST(PathPieces, Extension) {
  struct Case {
    const char16_t* path;
    const char16_t* ext;  // null: none
  };
  // Only a dot in the last part counts, so "a.b/c" has no extension, while "name." has an empty
  // one. The buffer form tells these apart as null and empty; the Str form returns an empty text
  // for both.
  const Case cases[] = {
      {u"a/b.txt", u"txt"}, {u"a.b/c", nullptr}, {u".profile", u"profile"}, {u"name.", u""},
      {u"a/b.txt/", u"txt"}, {u"a.tar.gz", u"gz"}, {u"plain", nullptr},
  };
  for (const Case& k : cases) {
    PathBuffer buffer = {};
    EXPECT_EQ(U(FileExt(k.path, buffer)), U(k.ext));
    EXPECT_EQ(U(FileExtStr(Str(k.path))), k.ext ? U(k.ext) : u"");
  }
}

TEST(PathPieces, FileWithoutExt) {
  struct Case {
    const char16_t *path, *expected;
  };
  // Only the last extension goes, together with a trailing separator: "x.tar.gz" becomes "x.tar".
  const Case cases[] = {
      {u"a/b.txt", u"a/b"}, {u"a.b/c", u"a.b/c"}, {u"a/b.txt/", u"a/b"}, {u"x.tar.gz", u"x.tar"}, {u"", u""},
  };
  for (const Case& k : cases) EXPECT_EQ(U(FileWithoutExt(Str(k.path))), U(k.expected));
}

TEST(PathPieces, FirstPartAndRest) {
  EXPECT_EQ(U(PathAfterFirstSeparator(Str(u"host/a/b"))), u"a/b");
  EXPECT_EQ(U(PathAfterFirstSeparator(Str(u"host"))), u"");
  char buffer[PathBufferLength];
  EXPECT_STREQ(PathFirstPart("example.org/path/x", buffer), "example.org");
  EXPECT_STREQ(PathFirstPart("a\\b", buffer), "a");
  EXPECT_STREQ(PathFirstPart(nullptr, buffer), "");
  std::string long_host(2000, 'h');
  // A first part that is too long is cut, not refused: 1023 of the 2000 characters remain.
  EXPECT_EQ(std::string(PathFirstPart(long_host.c_str(), buffer)).size(), 1023u);
}

TEST(PathPieces, NormalizePath) {
  struct Case {
    const char16_t *path, *expected;
  };
  // Each ".." removes the nearest real component before it: in "a/b/c/../../d" the first takes c
  // and the second b, leaving "a/d". With nothing left to remove it stays, as in "../x". A "."
  // stays too, unless a ".." reaches past it.
  const Case cases[] = {
      {u"a/b/../c", u"a/c"}, {u"a/../b", u"b"},          {u"../x", u"../x"},      {u"a/b/..", u"a/"},
      {u"/../x", u"/../x"},  {u"a/./b", u"a/./b"},        {u"a\\b\\..\\c", u"a\\c"}, {u"a/b/c/../../d", u"a/d"},
      {u"a/..b/c", u"a/..b/c"}, {u"", u""},
      // A "." is no component to cancel, and ".." never cancels another "..".
      {u"a/./../b", u"b"},       {u"a/b/./../c", u"a/c"}, {u"./../x", u"./../x"}, {u"../../x", u"../../x"},
      {u"a/../../x", u"../x"},
  };
  for (const Case& k : cases) EXPECT_EQ(U(NormalizePath(Str(k.path))), U(k.expected));
}

// Linux allows 4,096-byte paths: the Str forms keep every unit.
TEST(PathPieces, StrFormsKeepLongPaths) {
  const std::u16string folder = u"/" + std::u16string(3000, u'd');
  const std::u16string name = std::u16string(1500, u'n') + u".ext";
  const Str path = Str((folder + u"/" + name).c_str());
  EXPECT_EQ(U(FileDir(path)), folder);
  EXPECT_EQ(U(FileName(path)), name);
  // The trailing separator is ignored, so the name is the folder without its leading slash: 3000
  // units.
  EXPECT_EQ(U(FileName(Str((folder + u"/").c_str()))), folder.substr(1));
  EXPECT_EQ(U(FileExtStr(path)), u"ext");
  const std::u16string long_ext = std::u16string(2000, u'e');
  EXPECT_EQ(U(FileExtStr(Str((u"a." + long_ext + u"/").c_str()))), long_ext);
}
