// Grouping of element indexes (or pointers) by group: every group lists its
// members in one shared flat array, group after group.
//
// Fill pattern: create, store each element's group in the map and count the
// members of each group into the group records, then setGroups.
#pragma once
#include <cstdint>

namespace OV {

struct IndexGroup {
  int32_t count;
  int32_t* elms;  // the group's slice of the flat array
  void remove(int value);  // first occurrence from the front; the last entry takes its place
};

struct IndexGroups {
  int32_t groups = 0;
  int32_t elms_total = 0;  // sum of the group sizes
  int32_t largest = 0;     // largest group size
  int32_t elms = 0;
  int32_t* elm_group = nullptr;  // element -> group
  int32_t* flat = nullptr;
  IndexGroup* group = nullptr;

  IndexGroups() = default;
  ~IndexGroups() { del(); }
  IndexGroups(const IndexGroups&) = delete;
  IndexGroups& operator=(const IndexGroups&) = delete;

  void create(int groups, int elms);
  void setGroups(const int* element_group = nullptr);
  void del();
};

struct PtrGroup {
  int32_t count;
  void** elms;
  void remove(void* p);
  void replace(void* from, void* to);  // every entry equal to from
};

struct PtrGroups {
  int32_t groups = 0;
  int32_t elms_total = 0;
  int32_t largest = 0;
  void** flat = nullptr;
  PtrGroup* group = nullptr;

  PtrGroups() = default;
  ~PtrGroups() { del(); }
  PtrGroups(const PtrGroups&) = delete;
  PtrGroups& operator=(const PtrGroups&) = delete;

  void create(int groups);
  void setGroups();  // points every group at its slice; counts reset to 0 for filling
  void del();
};

}  // namespace OV
