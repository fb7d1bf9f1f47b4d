/*
 * Reads one directory level with readdir and hands each name, with a folder flag, to a callback;
 * the two listing functions differ only in which flag value they keep. Names come out in directory
 * order, unsorted.
 */
#include "launcher/install/folder_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace ivn {
namespace {

// Calls take(name, isFolder) for every entry but "." and "..".
template <class Take>
bool eachEntry(const std::string& dir, Take take) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    bool folder = e->d_type == DT_DIR;
    // Some file systems report no type here, so lstat decides; an entry it cannot examine counts
    // as not a folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    take(std::string(e->d_name), folder);
  }
  ::closedir(d);
  return true;
}

}  // namespace

bool listSubdirs(const std::string& dir, std::vector<std::string>& out) {
  return eachEntry(dir, [&](std::string name, bool folder) {
    if (folder) out.push_back(std::move(name));
  });
}

std::vector<std::string> listFolderFiles(const std::string& dir) {
  std::vector<std::string> out;
  eachEntry(dir, [&](std::string name, bool folder) {
    if (!folder) out.push_back(std::move(name));
  });
  return out;
}

}  // namespace ivn
