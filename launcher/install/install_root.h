// The install folder as an open directory, and every write or removal below
// it resolved from that descriptor one segment at a time. A folder that is a
// link is followed only when it leads back into the install (or when the
// caller allows leaving it), and the last segment is never followed, so
// neither a planted link nor ".." can carry a write outside the install
// between a check and the open that acts on it.
#pragma once
#include <string>

namespace ivn {

// An open folder of the install and the name of one entry in it.
struct InstallParent {
  InstallParent() = default;
  InstallParent(const InstallParent&) = delete;
  InstallParent& operator=(const InstallParent&) = delete;
  ~InstallParent();

  int fd = -1;
  std::string leaf;
  bool outside = false;  // reached through a link that leaves the install (allowed by the caller)
};

class InstallRoot {
 public:
  enum class Walk { Ok, Failed, Outside };

  InstallRoot() = default;
  InstallRoot(const InstallRoot&) = delete;
  InstallRoot& operator=(const InstallRoot&) = delete;
  ~InstallRoot();

  // Opens installDir (links in that path itself are followed: that is where
  // the player put the install).
  bool open(const std::string& installDir);
  bool isOpen() const { return fd_ >= 0; }

  // Opens the folder that holds rel, a '/'-separated install-relative path.
  // create makes missing folders (mode 0755) on the way. Failed: a segment is
  // empty, "." or "..", or a folder cannot be made or opened. Outside: a
  // linked folder leads out of the install and allowOutside is false.
  Walk openParent(const std::string& rel, bool create, bool allowOutside, InstallParent& out) const;

  // Whether an open folder lies within the install, found by walking up its
  // ".." entries to the install's own folder.
  bool holds(int dirFd) const;

 private:
  int fd_ = -1;
  unsigned long dev_ = 0;
  unsigned long ino_ = 0;
};

// A path by which the file open on fd can be opened again for reading,
// without resolving its name a second time where the system allows that.
std::string reopenPath(int fd, const std::string& fallback);

// Unlinks rel below the root; true when nothing is left under its name
// afterwards (also when it was never there). outside reports a folder link
// that leads out of the install, through which nothing is removed.
bool removeWithin(const InstallRoot& root, const std::string& rel, bool allowOutside, bool* outside);

// Whether anything stands under rel, resolved the same way.
bool existsWithin(const InstallRoot& root, const std::string& rel);

}  // namespace ivn
