#include "launcher/common/private_folders.h"

#include <sys/stat.h>

namespace ivn {

bool makePrivateFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);  // mkdir's mode is masked by the umask, which only takes bits away from 0700
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace ivn
