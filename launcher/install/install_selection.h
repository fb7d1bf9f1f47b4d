// What an install keeps: exactly one content tier (the files whose component
// is "tex-" + tier), the chosen voice languages, and everything else in the
// manifest. PatchChoice is what the Downloads panel asks of a run;
// installsel::Selection is what a plan settles and derives from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/install/patch_status.h"

namespace ivn {

struct PatchChoice {
  std::string tier;  // empty: keep the stored one
  std::vector<std::string> voiceLangs;
  bool voiceLangsChosen = false;  // voiceLangs replaces the stored list
  bool removeOldFirst = false;    // remove old files before the download
};

}  // namespace ivn

namespace installsel {

struct Selection {
  std::string tier;          // empty when the manifest offers none
  bool voiceEnabled = true;  // false: files of the component "voice" are never wanted
  std::vector<std::string> voiceLangs;
  bool hasTiers = false;               // the manifest offers at least one desktop tier
  std::vector<std::string> notKept;    // present files this selection does not keep
  std::vector<std::string> stale;      // paths the prune scan reports that exist on disk
  std::vector<std::string> replaced;   // present files the run overwrites
  int64_t freedBytes = 0;              // freed once the run is done
  int64_t earlyFreedBytes = 0;         // freed when old files go before the download
};

}  // namespace installsel

namespace ivn {

// The tier named by a component "tex-<tier>", or "" for any other component.
std::string tierOfComponent(const std::string& component);

bool isWantedBySelection(const std::string& path, const std::string& component, const installsel::Selection& sel);

// The tier records of a plan, with the voice figures moved in or out for
// another choice of voice languages; no second pass over the files.
std::vector<PatchTier> PatchStatusTiers(const PatchStatus& status, const std::vector<std::string>& voiceLangs);

}  // namespace ivn
