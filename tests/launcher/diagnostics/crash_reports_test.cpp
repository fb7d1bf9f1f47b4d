// The held reports: stored whole, listed oldest first, damaged ones dropped,
// the count capped.
#include "launcher/diagnostics/crash_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "launcher/diagnostics/crash_event.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using ivntest::ScratchDir;

// The new id on each call keeps reports with equal content apart: the tests use it as the file
// name stem for the event, its tail and its mark.
HeldReport report(const std::string& tail = "tail\n") { return {newEventId(), "{\"x\":1}", tail}; }

// Moves a file's write time back by the given seconds, so a larger number means an older file.
// Reports stored back to back could otherwise get times too close to order.
void age(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(HeldReports, StoredReportsComeBackOldestFirst) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  HeldReport a = report(), b = report(""), c = report();
  ASSERT_TRUE(storeReport(folder, a));
  ASSERT_TRUE(storeReport(folder, b));
  ASSERT_TRUE(storeReport(folder, c));
  // Only the event file's time is changed; 30, 20 and 10 seconds back must list as a, b, c.
  age(folder + "/" + a.id + ".json", 30);
  age(folder + "/" + b.id + ".json", 20);
  age(folder + "/" + c.id + ".json", 10);
  EXPECT_EQ(listReports(folder, nullptr), (std::vector<std::string>{a.id, b.id, c.id}));
  HeldReport back;
  ASSERT_TRUE(loadReport(folder, a.id, back));
  EXPECT_EQ(back.event, a.event);
  EXPECT_EQ(back.tail, a.tail);
  // `back` still holds the tail of `a` here, so an empty result also shows that loading replaces
  // the old text.
  ASSERT_TRUE(loadReport(folder, b.id, back));
  EXPECT_EQ(back.tail, "");
  removeReport(folder, a.id);
  EXPECT_EQ(listReports(folder, nullptr), (std::vector<std::string>{b.id, c.id}));
}

TEST(HeldReports, LeftoversOfAKilledRunAreDropped) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  HeldReport good = report();
  ASSERT_TRUE(storeReport(folder, good));
  std::string orphan = newEventId();
  std::ofstream(folder + "/" + orphan + ".tail") << "a tail without its event";
  std::ofstream(folder + "/" + newEventId() + ".json.tmp") << "{\"half";
  std::ofstream(folder + "/notes.txt") << "x";
  // A folder in an event's name: the tail and mark beside it are strays too.
  std::string notEvent = newEventId();
  // The name fits an event but it is no regular file, so it can't vouch for the tail and mark
  // written next.
  fs::create_directory(folder + "/" + notEvent + ".json");
  std::ofstream(folder + "/" + notEvent + ".tail") << "tail";
  std::ofstream(folder + "/" + notEvent + ".sending") << "";
  std::vector<std::string> dropped;
  EXPECT_EQ(listReports(folder, &dropped), std::vector<std::string>{good.id});
  // The six are the orphan tail, the half-written .json.tmp, notes.txt, and the folder with its
  // tail and its mark. The two entries left on disk are the good report's event and tail.
  EXPECT_EQ(dropped.size(), 6u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(HeldReports, ADamagedEventIsRemovedWhenLoaded) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  // Empty, cut short, not JSON though it ends in a brace, and 2,097,152 opening braces: loading
  // must return false for the huge one too.
  const std::string damaged[] = {"", "{\"cut", "garbage}", std::string(2 << 20, '{')};
  for (const std::string& text : damaged) {
    HeldReport r = report();
    ASSERT_TRUE(storeReport(folder, r));
    // Overwriting after the store leaves a good tail beside the bad event, so the load has to
    // remove both files.
    ivntest::writeText(folder + "/" + r.id + ".json", text);
    HeldReport back;
    EXPECT_FALSE(loadReport(folder, r.id, back));
    EXPECT_FALSE(fs::exists(folder + "/" + r.id + ".json"));
    EXPECT_FALSE(fs::exists(folder + "/" + r.id + ".tail"));
  }
}

// A report being sent is claimed once; at the next start an answered one
// goes and one that never got its answer is sent again.
TEST(HeldReports, AClaimHoldsOffASecondUploadAndIsSettledAtStart) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  HeldReport answered = report(), unanswered = report(), idle = report();
  for (const HeldReport& r : {answered, unanswered, idle}) ASSERT_TRUE(storeReport(folder, r));
  ASSERT_TRUE(claimReport(folder, answered.id));
  EXPECT_FALSE(claimReport(folder, answered.id)) << "a second upload leaves it alone";
  ASSERT_TRUE(claimReport(folder, unanswered.id));
  // From here the two claims differ only in what their marks say, which is what settleClaims goes
  // by.
  markReportAnswered(folder, answered.id);
  std::vector<std::string> dropped;
  EXPECT_EQ(listReports(folder, &dropped).size(), 3u) << "the marks belong to their reports";
  EXPECT_TRUE(dropped.empty());

  // Only the answered report is returned and removed; the unanswered one loses its mark but stays
  // held.
  EXPECT_EQ(settleClaims(folder), std::vector<std::string>{answered.id});
  std::vector<std::string> left = listReports(folder, nullptr);
  // The write times were not set apart here, so both lists are sorted and compared as sets.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {unanswered.id, idle.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(claimReport(folder, unanswered.id)) << "its mark went: it is sent again";
  // The claim just made put the mark back, so removal has to take it along with the report.
  removeReport(folder, unanswered.id);
  EXPECT_FALSE(fs::exists(folder + "/" + unanswered.id + ".sending"));
}

// Marks a crash left damaged: too long to read, or a folder. Each goes and
// its report is sent again.
TEST(HeldReports, ADamagedMarkIsReleased) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  HeldReport longMark = report(), folderMark = report();
  for (const HeldReport& r : {longMark, folderMark}) ASSERT_TRUE(storeReport(folder, r));
  // The mark is 108 characters long and begins with the answered word; a match on the beginning
  // alone would lose an unsent report.
  std::ofstream(folder + "/" + longMark.id + ".sending") << "answered" << std::string(100, '?');
  fs::create_directory(folder + "/" + folderMark.id + ".sending");
  // A file inside makes the folder non-empty, which a plain single remove can't delete.
  std::ofstream(folder + "/" + folderMark.id + ".sending/x") << "answered\n";

  EXPECT_TRUE(settleClaims(folder).empty());
  std::vector<std::string> left = listReports(folder, nullptr);
  EXPECT_EQ(left.size(), 2u);
  for (const HeldReport& r : {longMark, folderMark}) {
    EXPECT_TRUE(claimReport(folder, r.id)) << "its mark went: it is sent again";
    HeldReport back;
    EXPECT_TRUE(loadReport(folder, r.id, back));
  }
}

TEST(HeldReports, TheNewestAreKept) {
  ScratchDir dir;
  std::string folder = dir / "reports";
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    HeldReport r = report();
    ASSERT_TRUE(storeReport(folder, r));
    // Ages run from 100 seconds for the first report down to 81 for the last, so `ids` is already
    // oldest first.
    age(folder + "/" + r.id + ".json", 100 - i);
    ids.push_back(r.id);
  }
  // With 20 held and a cap of 16, the four oldest go, ids[0] to ids[3], and the count removed is
  // returned.
  EXPECT_EQ(capReports(folder, 16), 4);
  EXPECT_EQ(listReports(folder, nullptr), std::vector<std::string>(ids.begin() + 4, ids.end()));
}

}  // namespace
}  // namespace ivn
