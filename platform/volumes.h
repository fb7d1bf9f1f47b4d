// The mounted volumes that hold files, from the kernel's mount table, with
// the read-only state each reports. Kernel interfaces (proc, sysfs, cgroups,
// device nodes ...) are not volumes and are left out.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct Volume {
  std::string path;  // mount point, UTF-8, no trailing '/' except for the root
  std::string name;  // display name: the mount point's last component, for the root its source
  bool read_only = false;
};

// Volumes in mount order, the root first; at most max_count. False when the
// mount table can't be read.
bool ListVolumes(std::vector<Volume>& volumes, int max_count = 32);

// The identity of the volume that holds path (following links); 0 when unknown.
unsigned long long VolumeId(const char* path);

}  // namespace platform
