// Linked list.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/alloc.h"
#include "engine/memory/meml.h"
#include "tests/engine/memory/tracked.h"

namespace OV {
namespace {

using test::Tracked;

TEST(Meml, IndexFromEitherEnd) {
  Meml<int> l;
  for (int i = 0; i < 10; i++) l.New() = i;
  // operator[] returns a pointer, so an index out of range can answer with null. Reading all ten
  // covers searches from both ends.
  for (int i = 0; i < 10; i++) EXPECT_EQ(*l[i], i);
  EXPECT_EQ(l[-1], nullptr);
  EXPECT_EQ(l[10], nullptr);
}

TEST(Meml, RemoveRelinks) {
  Meml<int> l;
  MemlNode* a = l.add();
  MemlNode* b = l.add();
  MemlNode* c = l.add();
  l.remove(b);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  l.remove(a);
  EXPECT_EQ(l.first(), c);
  EXPECT_EQ(c->prev, nullptr);
  int before = MemBlocks();
  // The last node takes its memory block with it, and both ends of the list must become null.
  l.remove(c);
  EXPECT_EQ(MemBlocks(), before - 1);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.last(), nullptr);
  EXPECT_EQ(l.elms(), 0);
  l.remove(nullptr);
}

TEST(Meml, SetNumDestroysFromTheEndClearFromTheStart) {
  Tracked::reset();
  Meml<Tracked> l;
  l.setNum(4);
  l.setNum(0);
  EXPECT_EQ(Tracked::died, (std::vector<int>{3, 2, 1, 0}));
  // Resetting restarts the ids at 0, so the two destruction orders can be compared directly:
  // setNum removes from the tail, clear walks from the head.
  Tracked::reset();
  l.setNum(4);
  l.clear();
  EXPECT_EQ(Tracked::died, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Meml, CopyFrom) {
  Meml<int> l;
  l.setNum(3);
  int src[] = {4, 5, 6};
  l.copyFrom(src);
  EXPECT_EQ(*l[2], 6);
  // Null zeroes the three values; the nodes stay.
  l.copyFrom(nullptr);
  EXPECT_EQ(*l[0] + *l[1] + *l[2], 0);
}

}  // namespace
}  // namespace OV
