// Intrusive balanced tree, checked against std::multiset under random work.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/memory/tree.h"

namespace OV {
namespace {

struct Rec {
  AvlNode node;  // first, as the tree expects
  int key;
};
Rec* R(AvlNode* n) { return reinterpret_cast<Rec*>(n); }

// Links by key (equal keys to the right), then rebalances.
AvlNode* Insert(AvlNode* root, Rec* r) {
  AvlNode* parent = nullptr;
  bool left = false;
  for (AvlNode* n = root; n;) {
    parent = n;
    left = r->key < R(n)->key;
    n = left ? n->left : n->right;
  }
  AvlTree::link(&r->node, parent, left, root);
  return AvlTree::insertFixup(&r->node, root);
}

// Checks links and that every state agrees with its subtrees' levels
// (state 3: both children two levels below the node). Returns the level.
int CheckLevels(AvlNode* n, AvlNode* parent, int& nodes) {
  if (!n) return 0;
  nodes++;
  EXPECT_EQ(n->parent(), parent);
  int l = CheckLevels(n->left, n, nodes), r = CheckLevels(n->right, n, nodes);
  switch (n->state()) {
    case 0: EXPECT_EQ(l, r); return l + 1;
    case 1: EXPECT_EQ(l, r + 1); return l + 1;
    case 2: EXPECT_EQ(r, l + 1); return r + 1;
    default: EXPECT_EQ(l, r); return l + 2;
  }
}

AvlNode* Last(AvlNode* root) {
  while (root && root->right) root = root->right;
  return root;
}

std::vector<int> Backwards(AvlNode* root) {
  std::vector<int> keys;
  for (AvlNode* n = Last(root); n; n = AvlTree::prev(n)) keys.push_back(R(n)->key);
  return keys;
}

TEST(AvlTree, AscendingInsertsRotate) {
  Rec r[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
  AvlNode* root = nullptr;
  for (Rec& x : r) root = Insert(root, &x);
  EXPECT_EQ(root, &r[1].node);
  EXPECT_EQ(root->left, &r[0].node);
  EXPECT_EQ(root->right, &r[2].node);
  for (Rec& x : r) EXPECT_EQ(x.node.state(), 0);
}

TEST(AvlTree, RemoveOnlyNodeAndTwoChildCase) {
  Rec one{{}, 1};
  AvlNode* root = Insert(nullptr, &one);
  EXPECT_EQ(AvlTree::remove(&one.node, root), nullptr);
  EXPECT_EQ(one.node.parent_state, 0u);

  // 2 with children 1 and 3; 3 has no left child: it takes 2's place and state.
  Rec r[3] = {{{}, 2}, {{}, 1}, {{}, 3}};
  root = nullptr;
  for (Rec& x : r) root = Insert(root, &x);
  root = AvlTree::remove(&r[0].node, root);
  EXPECT_EQ(root, &r[2].node);
  EXPECT_EQ(root->left, &r[1].node);
  EXPECT_EQ(root->state(), 1);  // took state 0, then its right side shrank
  EXPECT_EQ(r[0].node.left, nullptr);
  int nodes = 0;
  CheckLevels(root, nullptr, nodes);
}

TEST(AvlTree, PrevWalk) {
  Rec r[7];
  AvlNode* root = nullptr;
  for (int i = 0; i < 7; i++) {
    r[i].key = (i * 3) % 7;
    root = Insert(root, &r[i]);
  }
  AvlNode* first = root;
  while (first->left) first = first->left;
  EXPECT_EQ(AvlTree::prev(first), nullptr);
  EXPECT_EQ(Backwards(root), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
}

TEST(AvlTree, RandomWorkMatchesMultiset) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; round++) {
    std::vector<std::unique_ptr<Rec>> live;
    std::multiset<int> expect;
    AvlNode* root = nullptr;
    for (int step = 0; step < 600; step++) {
      bool add = live.empty() || rng() % 100 < 55;
      if (add) {
        auto r = std::make_unique<Rec>();
        r->key = int(rng() % 200);
        expect.insert(r->key);
        root = Insert(root, r.get());
        live.push_back(std::move(r));
      } else {
        size_t k = rng() % live.size();
        expect.erase(expect.find(live[k]->key));
        root = AvlTree::remove(&live[k]->node, root);
        live.erase(live.begin() + long(k));
      }
      int nodes = 0;
      int level = CheckLevels(root, nullptr, nodes);
      ASSERT_EQ(nodes, int(expect.size()));
      ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round << " step " << step;
      // Levels stay logarithmic: a level-k tree holds at least 2^(k/2) - 1 nodes.
      ASSERT_LE(level, 2 * 32 - 2 * __builtin_clz(unsigned(nodes) + 1) + 2);
    }
    std::vector<int> backwards(expect.rbegin(), expect.rend());
    EXPECT_EQ(Backwards(root), backwards);
  }
}

}  // namespace
}  // namespace OV
