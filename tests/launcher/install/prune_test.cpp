// Which files the prune scan proposes, and that it only proposes a kind of
// file while the release still ships that kind.
#include "launcher/install/patch_prune.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/launcher/install/patch_fixture.h"

namespace {

TEST(PruneRules, ScannedAndEarlyDeletablePaths) {
  struct Case {
    const char* path;
    bool scanned, early;
  };
  // Numbered asset packs need digits and nothing else after the underscore. World and texture
  // packs must sit exactly one folder below "world" or "tex", and a bare ".pak" does not count.
  // Voice packs may be deleted early but are not scanned for.
  const Case cases[] = {
      {"Bin/assets_1.pak", true, true},       {"Bin/assets_007.pak", true, true},
      {"Bin/assets_.pak", false, false},      {"Bin/assets_1a.pak", false, false},
      {"Bin/Engine.pak", false, false},       {"Bin/world/eu/a.pak", true, true},
      {"Bin/tex/high/t.pak", true, true},     {"Bin/world/a.pak", false, false},
      {"Bin/tex/high/x/t.pak", false, false}, {"Bin/tex/high/.pak", false, false},
      {"Bin/packs/vlang_de_1.pak", false, true}, {"Bin/packs/sub/a.pak", false, false},
      {"Bin/packs/.pak", false, false},       {"i18n/en/x.pak", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patchprune::IsScannedPak(c.path), c.scanned) << c.path;
    EXPECT_EQ(patchprune::IsEarlyDeletable(c.path), c.early) << c.path;
  }
}

TEST(PruneRules, StaleListsNeedTheKindInTheRelease) {
  const std::vector<std::string> packs = {"Bin/assets_1.pak", "Bin/assets_2.pak", "Bin/Engine.pak"};
  // A release without any numbered asset pack proves nothing about the ones on disk, so none is
  // proposed. Once it lists assets_1.pak, assets_2.pak is stale. Engine.pak is not of a scanned
  // kind and stays even when the release does not list it.
  EXPECT_TRUE(patchprune::StalePaks(packs, {"Bin/Engine.pak"}).empty());
  EXPECT_EQ(patchprune::StalePaks(packs, {"Bin/assets_1.pak"}), std::vector<std::string>{"Bin/assets_2.pak"});

  const std::vector<std::string> catalogs = {"i18n/en.json", "i18n/de/x.txt", "i18n/en/catalog.bundle"};
  // Loose catalogs become stale only when the release ships a catalog.bundle.
  EXPECT_TRUE(patchprune::StaleI18n(catalogs, {"i18n/en.json"}).empty());
  EXPECT_EQ(patchprune::StaleI18n(catalogs, {"i18n/en/catalog.bundle"}),
            (std::vector<std::string>{"i18n/en.json", "i18n/de/x.txt"}));
}

TEST(PruneScan, LooksOnlyWhereStalePacksLive) {
  ivntest::TempDir dir;
  ivntest::writeTree(dir.path(), {{"Bin/assets_1.pak", "a"},
                                  {"Bin/assets_2.pak", "b"},
                                  {"Bin/world/eu/old.pak", "c"},
                                  {"Bin/world/eu/deep/old.pak", "d"},
                                  {"Bin/packs/vlang_de_1.pak", "e"},
                                  {"Apps/assets_3.pak", "f"},
                                  {"i18n/catalog.bundle", "g"}});
  // The deeper world folder, the voice pack and the Apps folder fall outside the scan. The bundle
  // stays because the release list names none.
  std::vector<std::string> stale = ivn::pruneScan(dir.path(), {"Bin/assets_1.pak"});
  // Sorting keeps the check independent of the order in which folders are read.
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(stale, (std::vector<std::string>{"Bin/assets_2.pak", "Bin/world/eu/old.pak"}));
  // Failure is -1, which a full disk reporting 0 cannot be confused with.
  EXPECT_EQ(ivn::freeDiskBytes(dir / "missing"), -1);
  EXPECT_GT(ivn::freeDiskBytes(dir.path()), 0);
}

}  // namespace
