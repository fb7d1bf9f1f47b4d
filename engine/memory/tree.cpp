// AvlTree: insertion fixup, removal with rebalancing and the predecessor walk.
//
// Map: node helpers | rotations | insertFixup | remove | prev
#include "engine/memory/tree.h"

namespace OV {

namespace {

// For a node at level L these put the left and right child at L-1/L-1, L-1/L-2, L-2/L-1 and
// L-2/L-2; a null child counts as level 0 and a new leaf as level 1.
enum : int { BALANCED = 0, LEFT_HIGH = 1, RIGHT_HIGH = 2, BOTH_LOW = 3 };

// --- Node helpers ---

void SetState(AvlNode* n, int s) { n->parent_state = (n->parent_state & ~uintptr_t(3)) | uintptr_t(s); }
void SetParent(AvlNode* n, AvlNode* p) {
  // The state bits of n survive, so a node can be moved first and given its new state afterwards;
  // p must have its two low bits clear or it would alter them.
  n->parent_state = reinterpret_cast<uintptr_t>(p) | (n->parent_state & uintptr_t(3));
}
void SetParentOf(AvlNode* child, AvlNode* p) {
  if (child) SetParent(child, p);
}

// Hangs `top` where `old` hung (under old's parent, or as the root).
void Replace(AvlNode* old, AvlNode* top, AvlNode*& root) {
  AvlNode* p = old->parent();
  SetParent(top, p);
  if (!p)
    root = top;
  else if (p->left == old)
    p->left = top;
  else
    p->right = top;
}

// --- Rotations (states are set by the callers) ---

// x = n->right rises into n's place.
AvlNode* RotateLeft(AvlNode* n, AvlNode*& root) {
  AvlNode* x = n->right;
  // Has to run before n is hung under x, because Replace finds the place to fill through n's old
  // parent. It also writes to x, so x must not be null.
  Replace(n, x, root);
  n->right = x->left;
  SetParentOf(n->right, n);
  x->left = n;
  SetParent(n, x);
  return x;
}

// x = n->left rises into n's place.
AvlNode* RotateRight(AvlNode* n, AvlNode*& root) {
  AvlNode* x = n->left;
  Replace(n, x, root);
  n->left = x->right;
  SetParentOf(n->left, n);
  x->right = n;
  SetParent(n, x);
  return x;
}

}  // namespace

// --- Insertion ---

AvlNode* AvlTree::insertFixup(AvlNode* x, AvlNode* root) {
  SetState(x, BALANCED);
  // On each pass x's subtree has just grown by one level; the climb ends at the first ancestor
  // whose own level stays the same.
  for (AvlNode* p = x->parent(); p; x = p, p = x->parent()) {
    int ps = p->state();
    bool right = p->right == x;
    if (ps == BOTH_LOW) {
      SetState(p, right ? RIGHT_HIGH : LEFT_HIGH);
      break;
    }
    // Both sides were at L-1 and x is now at L, so p rises to L+1 and its parent has to be looked
    // at too.
    if (ps == BALANCED) {
      SetState(p, right ? RIGHT_HIGH : LEFT_HIGH);
      continue;
    }
    if (ps == (right ? LEFT_HIGH : RIGHT_HIGH)) {
      SetState(p, BALANCED);
      break;
    }

    // p was already high on x's side: rotate.
    int xs = x->state();
    if (right) {
      if (xs == LEFT_HIGH) {
        // x leans inward, so its inner child g goes to the top. g's left subtree ends up under p
        // and its right one under x: if g was RIGHT_HIGH, p receives the lower half and becomes
        // LEFT_HIGH, while x is even.
        AvlNode* g = x->left;
        int gs = g->state();
        RotateRight(x, root);
        RotateLeft(p, root);
        SetState(p, (gs == RIGHT_HIGH || gs == BOTH_LOW) ? LEFT_HIGH : BALANCED);
        SetState(x, (gs == LEFT_HIGH || gs == BOTH_LOW) ? RIGHT_HIGH : BALANCED);
        SetState(g, BALANCED);
      } else {
        RotateLeft(p, root);
        SetState(p, (xs == RIGHT_HIGH || xs == BOTH_LOW) ? BALANCED : RIGHT_HIGH);
        SetState(x, xs == RIGHT_HIGH ? BALANCED : LEFT_HIGH);
      }
    } else {
      if (xs == RIGHT_HIGH) {
        AvlNode* g = x->right;
        int gs = g->state();
        RotateLeft(x, root);
        RotateRight(p, root);
        SetState(p, (gs == LEFT_HIGH || gs == BOTH_LOW) ? RIGHT_HIGH : BALANCED);
        SetState(x, (gs == RIGHT_HIGH || gs == BOTH_LOW) ? LEFT_HIGH : BALANCED);
        SetState(g, BALANCED);
      } else {
        RotateRight(p, root);
        SetState(p, (xs == LEFT_HIGH || xs == BOTH_LOW) ? BALANCED : LEFT_HIGH);
        SetState(x, xs == LEFT_HIGH ? BALANCED : RIGHT_HIGH);
      }
    }
    // The rotated subtree is back at the level it had before the insertion, so nothing above it
    // changes.
    break;
  }
  return root;
}

// --- Removal ---

namespace {

// Rebalances at p after its left (or right) subtree became one level lower.
void RemoveFixup(AvlNode* p, bool left_shrank, AvlNode*& root) {
  while (p) {
    int ps = p->state();
    bool go_up;
    if (left_shrank) {
      if (ps == LEFT_HIGH) {
        SetState(p, BALANCED);
        go_up = true;
      } else if (ps == BALANCED) {
        SetState(p, RIGHT_HIGH);
        go_up = false;
      } else if (ps == BOTH_LOW) {
        // With p at level 3 and both children at 1, the left one dropping to 0 lets p come down to
        // 2: the right child is then one below it, the left two, and p's parent sees a shrink.
        SetState(p, RIGHT_HIGH);
        go_up = true;
      } else {  // right already high: look at the sibling
        AvlNode* s = p->right;
        int ss = s->state();
        if (ss == BOTH_LOW) {
          // The sibling has a spare level and gives it up without a rotation. p comes down with
          // it, so p stays RIGHT_HIGH and the shrink passes upwards.
          SetState(s, BALANCED);
          go_up = true;
        } else if (ss == LEFT_HIGH) {
          AvlNode* g = s->left;
          int gs = g->state();
          RotateRight(s, root);
          RotateLeft(p, root);
          SetState(p, (gs == RIGHT_HIGH || gs == BOTH_LOW) ? LEFT_HIGH : BALANCED);
          SetState(s, (gs == LEFT_HIGH || gs == BOTH_LOW) ? RIGHT_HIGH : BALANCED);
          // g takes p's old level while p and s land two below it. With p at 3, a null left side,
          // s at 2 and g a leaf, g ends at level 3 over two leaves, so the parent notices no
          // change.
          SetState(g, BOTH_LOW);
          return;
        } else {
          RotateLeft(p, root);
          // An even sibling at level 2 over two leaves, beside an empty left side, leaves p at 2
          // with only a right child and s at 3, LEFT_HIGH. In both outcomes the top keeps p's old
          // level, which is why the walk can stop.
          SetState(p, ss == RIGHT_HIGH ? BALANCED : RIGHT_HIGH);
          SetState(s, ss == RIGHT_HIGH ? BOTH_LOW : LEFT_HIGH);
          return;
        }
      }
    } else {
      if (ps == RIGHT_HIGH) {
        SetState(p, BALANCED);
        go_up = true;
      } else if (ps == BALANCED) {
        SetState(p, LEFT_HIGH);
        go_up = false;
      } else if (ps == BOTH_LOW) {
        SetState(p, LEFT_HIGH);
        go_up = true;
      } else {
        AvlNode* s = p->left;
        int ss = s->state();
        if (ss == BOTH_LOW) {
          SetState(s, BALANCED);
          go_up = true;
        } else if (ss == RIGHT_HIGH) {
          AvlNode* g = s->right;
          int gs = g->state();
          RotateLeft(s, root);
          RotateRight(p, root);
          SetState(p, (gs == LEFT_HIGH || gs == BOTH_LOW) ? RIGHT_HIGH : BALANCED);
          SetState(s, (gs == RIGHT_HIGH || gs == BOTH_LOW) ? LEFT_HIGH : BALANCED);
          SetState(g, BOTH_LOW);
          return;
        } else {
          RotateRight(p, root);
          SetState(p, ss == LEFT_HIGH ? BALANCED : LEFT_HIGH);
          SetState(s, ss == LEFT_HIGH ? BOTH_LOW : RIGHT_HIGH);
          return;
        }
      }
    }
    // Getting past this point means no rotation took place, so p is still its parent's child and
    // the side can be read from the links.
    if (!go_up) return;
    AvlNode* up = p->parent();
    if (up) left_shrank = up->left == p;
    p = up;
  }
}

}  // namespace

AvlNode* AvlTree::remove(AvlNode* n, AvlNode* root) {
  AvlNode* start;
  bool left_shrank;
  if (n->left && n->right) {
    AvlNode* s = n->right;
    while (s->left) s = s->left;
    // s is the in-order successor and has no left child. When it is n's own right child it keeps
    // its right subtree, and the side that became lower is s's own right.
    if (s == n->right) {
      start = s;
      left_shrank = false;
    } else {
      // The loss is at s's old place, so rebalancing starts at its old parent. s->right must be
      // handed over before it is overwritten with n's right subtree.
      start = s->parent();
      left_shrank = true;
      start->left = s->right;
      SetParentOf(s->right, start);
      s->right = n->right;
      SetParent(n->right, s);
    }
    s->left = n->left;
    SetParent(n->left, s);
    s->parent_state = n->parent_state;  // n's parent and n's state
    AvlNode* p = n->parent();
    if (!p)
      root = s;
    else if (p->left == n)
      p->left = s;
    else
      p->right = s;
  } else {
    AvlNode* c = n->left ? n->left : n->right;
    AvlNode* p = n->parent();
    if (c) SetParent(c, p);
    if (!p) {
      root = c;
      start = nullptr;
      left_shrank = false;
    } else {
      // Read before the link is replaced, since afterwards p no longer points to n and the side
      // would be lost.
      left_shrank = p->left == n;
      if (left_shrank)
        p->left = c;
      else
        p->right = c;
      start = p;
    }
  }
  // Cleared only now because the relinking above still reads n's links.
  n->left = n->right = nullptr;
  n->parent_state = 0;
  if (start) RemoveFixup(start, left_shrank, root);
  return root;
}

// --- Order ---

AvlNode* AvlTree::prev(AvlNode* n) {
  if (n->left) {
    n = n->left;
    while (n->right) n = n->right;
    return n;
  }
  // Without a left subtree the predecessor is the nearest ancestor reached from its right side;
  // climbing only from left children up to the root means n is the first node.
  for (AvlNode* p = n->parent(); p; n = p, p = p->parent())
    if (p->right == n) return p;
  return nullptr;
}

}  // namespace OV
