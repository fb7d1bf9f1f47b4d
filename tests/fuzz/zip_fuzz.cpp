// The app bundle zip unpacker, into a scratch stage. After each input,
// whatever the result: nothing was made beside the stage, no entry keeps a
// setuid, setgid or sticky bit or group or world write, only files, folders
// and links are made, and the stage can be removed. After a good unpack every
// link resolves inside the stage.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "launcher/apps/zip_unpack.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

const std::string& Scratch() { return ov_fuzz::ScratchFolder("zip"); }

bool Inside(const std::string& top, const fs::path& p) {
  std::string s = p.string();
  return s == top || s.rfind(top + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string zip = Scratch() + "/in.zip", stage = Scratch() + "/stage";
  FILE* f = std::fopen(zip.c_str(), "wb");
  Require(f && std::fwrite(data, 1, size, f) == size);
  std::fclose(f);

  std::string reason;
  ivn::UnpackLimits limits;
  limits.maxEntries = 2000;
  limits.maxBytes = uint64_t(64) << 20;
  Require(mkdir(stage.c_str(), 0700) == 0);  // the caller makes the stage
  ivn::UnpackResult result = ivn::unpackZip(zip, stage, reason, limits);
  if (result != ivn::UnpackResult::Ok) Require(!reason.empty());

  for (const fs::directory_entry& e : fs::directory_iterator(Scratch()))
    Require(e.path() == zip || e.path() == stage);
  std::error_code error;
  {
    const std::string top = fs::canonical(stage).string();
    for (auto it = fs::recursive_directory_iterator(stage, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      struct stat st;
      Require(lstat(it->path().c_str(), &st) == 0);
      Require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
      if (!S_ISLNK(st.st_mode)) Require((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH)) == 0);
      if (S_ISLNK(st.st_mode) && result == ivn::UnpackResult::Ok) {
        // The link's text read from its folder; what does not exist yet is taken as written.
        std::error_code unresolved;
        fs::path to = fs::weakly_canonical(fs::canonical(it->path().parent_path()) / fs::read_symlink(it->path()),
                                           unresolved);
        if (!unresolved) Require(Inside(top, to));
      }
    }
    Require(!error);
    fs::remove_all(stage, error);
    Require(!error);
  }
  return 0;
}
