// The small bundle the seal target checks its lists against, and the list
// that seals it: shared by the target and its seeds.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ov_fuzz {

inline void PutFile(const std::string& path, const std::string& text, int mode = 0644) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  chmod(path.c_str(), mode);
}

// bundle/Contents/{Info.plist, MacOS/launcher, Resources/a b.txt, Frameworks/current -> ../Resources}
inline void MakeSealBundle(const std::string& bundle) {
  for (const char* dir : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/Frameworks",
                          "/Contents/_Seal"})
    mkdir((bundle + dir).c_str(), 0755);
  PutFile(bundle + "/Contents/Info.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>CFBundleIdentifier</key><string>com.ivn.fuzz</string></dict></plist>\n");
  PutFile(bundle + "/Contents/MacOS/launcher", "#!/bin/sh\nexit 0\n", 0755);
  PutFile(bundle + "/Contents/Resources/a b.txt", "resource a\n");
  symlink("../Resources", (bundle + "/Contents/Frameworks/current").c_str());
}

}  // namespace ov_fuzz
