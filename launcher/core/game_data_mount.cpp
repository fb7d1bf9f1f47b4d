/*
 * Registers the object types and then makes the game's archives and data folder known to the
 * engine. mountGameData fixes the order: types, bundle paks, engine archive, data path.
 * Environment variables can replace the archive name and the folder.
 */
#include "launcher/core/game_data_mount.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/base/env.h"
#include "engine/file/file_system.h"
#include "engine/file/pak_set.h"
#include "launcher/core/boot_timeline.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/mac_layout.h"

// The build may name a fixed game-data folder (IVN_DEFAULT_GAME_DATA); a
// shipped build leaves it empty so the folder follows from the install layout.
#ifndef IVN_DEFAULT_GAME_DATA
#define IVN_DEFAULT_GAME_DATA ""
#endif

namespace ivn {
namespace fs = std::filesystem;

void registerObjTypes() { gameWorld().createEnum("ObjType", ObjTypes, int(std::size(ObjTypes))); }

void mountBundleResourcePaks() {
  if (macBundlePath().empty()) return;
  std::string folder = macBundlePath() + "/Contents/Resources";
  std::error_code error;
  bool any = false;
  // A folder that cannot be opened yields an empty iteration through error, so a bundle without it
  // simply adds nothing.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_directory(error) || entry.path().extension() != ".pak") continue;
    std::string name = entry.path().string();
    OV::Paks.addRequired(OV::DecodeOSName(name.c_str()), nullptr, false);
    any = true;
  }
  // One rebuild serves all the paks added in the loop, and none is done when no pak was found.
  if (any) OV::Paks.rebuild();
}

std::string engineArchiveName() {
  const char* value = OV::EnvGet("IVN_ENGINE_PAK");
  // A variable that is set but empty counts as unset.
  return value && *value ? std::string(value) : std::string("Bin/Engine.pak");
}

std::string defaultGameDataPath() {
  // A folder named by the build comes before the Mac layout; an empty result makes
  // configureDataPath leave the engine's data path alone.
  if (*IVN_DEFAULT_GAME_DATA) return IVN_DEFAULT_GAME_DATA;
  return macLayoutReady() ? macWorkDir() : std::string();
}

void configureDataPath() {
  const char* given = OV::EnvGet("IVN_GAME_DATA");
  if (given && *given) {
    std::error_code error;
    fs::path canonical = fs::canonical(given, error);
    // canonical fails for a path that does not exist, and the given text is then used as it
    // stands.
    std::string path = error ? std::string(given) : canonical.string();
    OV::SetDataPath(OV::DecodeOSName(path.c_str()));
    // Written back so that later readers of the variable get the same resolved path, which no
    // longer depends on the working directory.
    OV::EnvSet("IVN_GAME_DATA", path.c_str());
  } else {
    std::string path = defaultGameDataPath();
    if (!path.empty()) OV::SetDataPath(OV::DecodeOSName(path.c_str()));
  }
  logStamped(OV::Str("[assets] loose (0 asset + 0 world + 0 client paks, DataPath='") + OV::DataPath() + "')");
}

void mountGameData() {
  logStamped(boot::Line("mounting game data"));
  registerObjTypes();
  mountBundleResourcePaks();
  OV::Paks.addRequired(OV::DecodeOSName(engineArchiveName().c_str()), nullptr, true);
  configureDataPath();
}

}  // namespace ivn
