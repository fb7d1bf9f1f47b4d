// AvlTree: a height-balanced binary search tree whose nodes are embedded at the
// start of the caller's records. The tree allocates nothing and compares
// nothing: the caller descends with its own order, links the new node as a
// leaf (see link) and calls insertFixup; removal and the in-order predecessor
// are the tree's own. The root is the caller's pointer; operations that may
// change it return it.
//
// Each node keeps its balance state in the two low bits of its parent pointer
// (records are at least 4-byte aligned):
//   0 both subtrees at the same level, 1 the left one a level higher,
//   2 the right one a level higher, 3 both a level lower than the node's own
//   level (left by a removal rotation that did not lower the subtree; the next
//   growth below is absorbed there, the next shrink lowers it).
#pragma once
#include <cstdint>

namespace OV {

struct AvlNode {
  AvlNode* left;
  AvlNode* right;
  uintptr_t parent_state;  // parent address | state

  AvlNode* parent() const { return reinterpret_cast<AvlNode*>(parent_state & ~uintptr_t(3)); }
  int state() const { return int(parent_state & 3); }
};

struct AvlTree {
  // Links node as a leaf under parent (null: as the root), on the left or right.
  static void link(AvlNode* node, AvlNode* parent, bool left, AvlNode*& root) {
    node->left = node->right = nullptr;
    node->parent_state = reinterpret_cast<uintptr_t>(parent);
    if (!parent)
      root = node;
    else if (left)
      parent->left = node;
    else
      parent->right = node;
  }

  static AvlNode* insertFixup(AvlNode* node, AvlNode* root);
  static AvlNode* remove(AvlNode* node, AvlNode* root);  // the node's fields become 0
  static AvlNode* prev(AvlNode* node);                    // null for the first node
};

}  // namespace OV
