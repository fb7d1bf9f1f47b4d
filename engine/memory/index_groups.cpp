/*
 * Sorts elements into groups that share one flat array, in the manner of a counting sort. The
 * group counts must be filled in before setGroups, which turns them into slices and resets them.
 * IndexGroups can then distribute the element indices itself, while PtrGroups leaves its slices
 * empty for later filling.
 */
#include "engine/memory/index_groups.h"

#include "engine/base/alloc.h"

namespace OV {

namespace {

// Points each group at its slice of the flat array and resets its count; returns the total.
template <typename GROUP, typename ELM>
int32_t Slice(GROUP* group, int32_t groups, ELM* flat, int32_t& largest) {
  // The running sum is each group's start: counts 2, 0, 3 give offsets 0, 2, 2 and a total of 5.
  int32_t sum = 0;
  for (int g = 0; g < groups; g++) {
    if (group[g].count > largest) largest = group[g].count;
    group[g].elms = flat + sum;
    sum += group[g].count;
    // From here the count is the fill position, growing back as elements are stored.
    group[g].count = 0;
  }
  return sum;
}

// Must run before Slice, which clears the counts it adds up.
template <typename GROUP>
int32_t Total(const GROUP* group, int32_t groups) {
  int64_t sum = 0;
  for (int g = 0; g < groups; g++) sum += group[g].count;
  return int32_t(sum);
}

}  // namespace

void IndexGroup::remove(int value) {
  for (int i = 0; i < count; i++) {
    if (elms[i] != value) continue;
    // The last element fills the hole, so order is not kept: removing 4 from 4, 7, 9 leaves 9, 7.
    elms[i] = elms[--count];
    return;
  }
}

void PtrGroup::remove(void* p) {
  for (int i = 0; i < count; i++) {
    if (elms[i] != p) continue;
    elms[i] = elms[--count];
    return;
  }
}

// Unlike remove, this carries on past the first match and changes each one.
void PtrGroup::replace(void* from, void* to) {
  for (int i = 0; i < count; i++)
    if (elms[i] == from) elms[i] = to;
}

// --- IndexGroups ---

void IndexGroups::create(int g, int e) {
  del();
  groups = g < 0 ? 0 : g;
  elms = e < 0 ? 0 : e;
  group = static_cast<IndexGroup*>(AllocZero(int64_t(groups) * int64_t(sizeof(IndexGroup))));
  elm_group = static_cast<int32_t*>(Alloc(int64_t(elms) * 4));
  flat = static_cast<int32_t*>(Alloc(int64_t(elms) * 4));
}

void IndexGroups::setGroups(const int* element_group) {
  // An array from create is reused and holds elms entries, so the counts must not add up to more.
  if (!flat) flat = static_cast<int32_t*>(Alloc(int64_t(Total(group, groups)) * 4));
  elms_total = Slice(group, groups, flat, largest);
  const int* map = element_group ? element_group : elm_group;
  // Without a map the slices are ready but empty.
  if (!map) return;
  // Ascending i keeps each group sorted: map 1, 0, 1 puts 1 in group 0 and 0, 2 in group 1.
  for (int i = 0; i < elms_total; i++) {
    IndexGroup& g = group[map[i]];
    g.elms[g.count++] = i;
  }
}

void IndexGroups::del() {
  Free(elm_group);
  Free(flat);
  Free(group);
  groups = elms_total = largest = elms = 0;
}

// --- PtrGroups ---

void PtrGroups::create(int g) {
  del();
  groups = g < 0 ? 0 : g;
  group = static_cast<PtrGroup*>(AllocZero(int64_t(groups) * int64_t(sizeof(PtrGroup))));
}

void PtrGroups::setGroups() {
  if (!flat) flat = static_cast<void**>(Alloc(int64_t(Total(group, groups)) * int64_t(sizeof(void*))));
  elms_total = Slice(group, groups, flat, largest);
}

void PtrGroups::del() {
  Free(flat);
  Free(group);
  // largest must return to zero, because Slice only ever raises it.
  groups = elms_total = largest = 0;
}

}  // namespace OV
