// "WPNT" waypoints: the written file read back, the older format without a
// name, counts held against the bytes left, refused magics and formats (the
// waypoint left empty), every truncation, and loading by name through the
// "Waypoint" cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/world/waypoint.h"

namespace {

using namespace OV;
using Game::Waypoint;
using Bytes = std::vector<uint8_t>;

Bytes TakeWaypoints(File& f) {
  Bytes b(size_t(f.size()));
  f.pos(0);
  if (!b.empty()) f.get(b.data(), int(b.size()));
  return b;
}

// The low byte goes first: 1000, or 0x3E8, becomes E8 03 00 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

std::u16string Text(const Str& s) { return std::u16string(s.text(), size_t(s.length())); }

Bytes Header(uint8_t format) { return {'W', 'P', 'N', 'T', format}; }

Waypoint& Sample(Waypoint& w) {
  w.mode = 3;
  w.name = Str(u"Gate \u0101");  // a unit above 255: the wide string form
  w.points.setNum(2);
  // Two points take 32 bytes, 16 each, numbered 1 to 32. The last byte of the second point is
  // therefore 32, which the read-back checks as points[1].raw[15].
  for (int i = 0; i < 32; i++) reinterpret_cast<uint8_t*>(w.points.data())[i] = uint8_t(i + 1);
  return w;
}

Bytes Written(const Waypoint& w) {
  File f;
  f.openWriteMemBlocks(256);
  EXPECT_TRUE(w.saveFile(f));
  return TakeWaypoints(f);
}

// The reader works straight on the caller's bytes, so they must outlive the call.
bool Read(Waypoint& w, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return w.loadFile(f);
}

// A waypoint with content, so a failed read shows it emptied.
Waypoint& Stale(Waypoint& w) {
  w.mode = 9;
  w.name = Str(u"old");
  w.points.setNum(1);
  return w;
}

void ExpectEmpty(const Waypoint& w) {
  EXPECT_EQ(w.mode, 0);
  EXPECT_FALSE(w.name.is());
  EXPECT_EQ(w.points.elms(), 0);
}

TEST(Waypoint, WrittenFileReadsBack) {
  Waypoint src, back;
  const Bytes b = Written(Sample(src));
  ASSERT_EQ(Bytes(b.begin(), b.begin() + 5), Header(1));
  ASSERT_TRUE(Read(back, b));
  EXPECT_EQ(back.mode, 3);
  EXPECT_EQ(Text(back.name), u"Gate \u0101");
  ASSERT_EQ(back.points.elms(), 2);
  EXPECT_EQ(back.points[1].raw[15], 32);
  // Writing the loaded waypoint again must give the same bytes, which also covers fields not
  // compared one by one.
  EXPECT_EQ(Written(back), b);
}

TEST(Waypoint, BodiesOfBothFormats) {
  struct {
    const char* name;
    Bytes body;
    int points;
    int mode;
    const char16_t* text;
  } cases[] = {
      {"format 0: points and mode, no name", {}, 1, 4, u""},
      {"format 1", {}, 1, 4, u"Ab"},
      {"negative count reads as none", {}, 0, 6, u"x"},
      {"no points", {}, 0, 2, u""},
  };
  // A body is the five-byte header, a four-byte count, 16 bytes a point and a mode byte. Format 1
  // then adds the name.
  cases[0].body = Header(0);
  Put32(cases[0].body, 1);
  cases[0].body.insert(cases[0].body.end(), 16, 0xAA);
  cases[0].body.push_back(4);
  cases[1].body = Header(1);
  Put32(cases[1].body, 1);
  cases[1].body.insert(cases[1].body.end(), 16, 0xAA);
  // After the point come mode 4, a name length of 2 and the two characters.
  cases[1].body.insert(cases[1].body.end(), {4, 2, 'A', 'b'});
  cases[2].body = Header(1);
  // Read as a signed number this count is -16. It must be taken as no points, so the next byte is
  // already the mode, 6.
  Put32(cases[2].body, 0xFFFFFFF0u);
  cases[2].body.insert(cases[2].body.end(), {6, 1, 'x'});
  cases[3].body = Header(0);
  Put32(cases[3].body, 0);
  cases[3].body.push_back(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Waypoint w;
    // The waypoint starts with old content, so a format 0 file must also clear the name it does
    // not carry.
    ASSERT_TRUE(Read(Stale(w), c.body));
    EXPECT_EQ(w.points.elms(), c.points);
    if (c.points) {
      EXPECT_EQ(w.points[0].raw[7], 0xAA);
    }
    EXPECT_EQ(w.mode, c.mode);
    EXPECT_EQ(Text(w.name), c.text);
  }
}

TEST(Waypoint, BadFilesFailAndLeaveItEmpty) {
  struct {
    const char* name;
    Bytes body;
  } cases[] = {
      {"another magic", {'W', 'P', 'N', 'X', 1, 0, 0, 0, 0, 0, 0}},
      {"format 2", {'W', 'P', 'N', 'T', 2, 0, 0, 0, 0, 0, 0}},
      {"more points than bytes", {}},
      {"a count near 2^31", {}},
      {"no mode", {}},
      {"empty", {}},
  };
  cases[2].body = Header(1);
  Put32(cases[2].body, 1000);
  // A thousand points would need 16000 bytes, and 20 follow.
  cases[2].body.insert(cases[2].body.end(), 20, 0);
  cases[3].body = Header(1);
  // Multiplied by 16, this count no longer fits 32 bits. It has to be refused against the bytes
  // left, before any array of that size is made.
  Put32(cases[3].body, 0x7FFFFFFFu);
  cases[4].body = Header(0);
  // The file ends right after a count of zero, where the mode byte should follow.
  Put32(cases[4].body, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Waypoint w;
    EXPECT_FALSE(Read(Stale(w), c.body));
    ExpectEmpty(w);
  }
}

TEST(Waypoint, EveryTruncationFails) {
  Waypoint src;
  const Bytes b = Written(Sample(src));
  // Each proper prefix is tried, from no bytes to one byte short, so a cut inside the header,
  // count, points, mode or name must fail and leave nothing half read.
  for (size_t n = 0; n < b.size(); n++) {
    Waypoint w;
    ASSERT_FALSE(Read(Stale(w), Bytes(b.begin(), b.begin() + n))) << n;
    ExpectEmpty(w);
  }
}

TEST(Waypoint, LoadsByNameThroughItsCache) {
  const std::string dir = testing::TempDir() + "waypoint_cache/";
  std::filesystem::create_directories(dir);
  Waypoint src;
  Bytes good = Written(Sample(src)), bad = good;
  // This changes the last letter of the magic and leaves the rest of the file valid.
  bad[3] = 'X';
  for (const auto& [file, bytes] : {std::pair{"gate.wp", good}, std::pair{"bad.wp", bad}}) {
    File f;
    ASSERT_TRUE(f.openWrite(Str((dir + file).c_str())));
    f.put(bytes.data(), int(bytes.size()));
  }
  Waypoint* w = WaypointCache().get(Str((dir + "gate.wp").c_str()).text());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->mode, 3);
  EXPECT_EQ(w->points.elms(), 2);
  // The successful get holds a reference, which is given back here. The failed ones below return
  // null and leave nothing to release.
  WaypointCache().release(w);
  EXPECT_EQ(WaypointCache().get(Str((dir + "bad.wp").c_str()).text()), nullptr);
  EXPECT_EQ(WaypointCache().get(Str((dir + "missing.wp").c_str()).text()), nullptr);
}

}  // namespace
