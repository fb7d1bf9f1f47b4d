// _Grid: cell lattice, root growth, creation walks, bounds and the fast table.
//
// Map: lattice | get/find | growth | walks | bounds | fast rectangle | deletion
#include "engine/memory/grid.h"

#include "engine/base/exit.h"

namespace OV {

namespace {

// (3^20 - 1) / 2: a cell of side 3^20 centred on 0 is the largest lattice cell
// that fits in 32 bits.
constexpr int64_t kCentralHalf = 1743392200;
constexpr int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX;

// Thirds of [lo, hi]: r[0] = lo, r[3] = hi, r[1] and r[2] the last of the first
// and second third. A side of 3^k gives equal thirds.
void Split(int32_t r[4], int64_t lo, int64_t hi) {
  r[0] = int32_t(lo);
  r[3] = int32_t(hi);
  if (hi <= lo) {
    r[1] = r[2] = int32_t(lo);
    return;
  }
  uint32_t d = uint32_t(hi - lo);
  uint32_t e = (d > 2 ? d - 2 : d) / 3;
  r[1] = int32_t(lo + e);
  r[2] = int32_t(lo + 2 * int64_t(e) + 1);
}

// The third of r that holds v, or -1.
int Third(const int32_t r[4], int32_t v) {
  if (v < r[0] || v > r[3]) return -1;
  if (v <= r[1]) return 0;
  if (v <= r[2]) return 1;
  return 2;
}

// Range [lo, hi] of third t (may be empty: lo > hi).
void ThirdRange(const int32_t r[4], int t, int64_t& lo, int64_t& hi) {
  lo = t == 0 ? r[0] : int64_t(r[t]) + 1;
  hi = r[t + 1];
}

bool Intersects(const _Cell& c, const RectI& rect) {
  return c.x[0] <= rect.max.x && c.x[3] >= rect.min.x && c.y[0] <= rect.max.y && c.y[3] >= rect.min.y;
}

int64_t TruncDiv(int64_t a, int64_t b) { return a / b; }  // C++ division truncates towards zero

}  // namespace

// --- Cells ---

_Cell* _Grid::newCell(int64_t x0, int64_t x3, int64_t y0, int64_t y3, _Cell* parent) {
  auto* c = static_cast<_Cell*>(AllocZero(int64_t(sizeof(_Cell))));
  Split(c->x, x0, x3);
  Split(c->y, y0, y3);
  c->parent = parent;
  if (c->leaf()) {
    VecI2 xy = c->xy();
    if (inFast(xy)) fastEntry(xy) = c;
    if (create_) create_(c->data, xy, user_);
  }
  return c;
}

_Cell* _Grid::child(_Cell& cell, int index) {
  if (cell.children[index]) return cell.children[index];
  int64_t x0, x3, y0, y3;
  ThirdRange(cell.x, index % 3, x0, x3);
  ThirdRange(cell.y, index / 3, y0, y3);
  return cell.children[index] = newCell(x0, x3, y0, y3, &cell);
}

// --- get / find ---

_Cell* _Grid::descend(const VecI2& xy) {
  _Cell* c = root_;
  while (!c->leaf()) c = child(*c, Third(c->x, xy.x) + 3 * Third(c->y, xy.y));
  return c;
}

_Cell* _Grid::get(const VecI2& xy) {
  if (inFast(xy))
    if (_Cell* c = fastEntry(xy)) return c;
  if (!root_) {
    bool central = (xy.x >= -kCentralHalf && xy.x <= kCentralHalf && xy.y >= -kCentralHalf && xy.y <= kCentralHalf);
    if (central) return root_ = newCell(xy.x, xy.x, xy.y, xy.y, nullptr);
    root_ = newCell(-kCentralHalf, kCentralHalf, -kCentralHalf, kCentralHalf, nullptr);
  }
  while (!root_->has(xy)) growRoot();
  return descend(xy);
}

_Cell* _Grid::find(const VecI2& xy) const {
  if (inFast(xy)) return fastEntry(xy);
  _Cell* c = root_;
  if (!c || !c->has(xy)) return nullptr;
  while (c && !c->leaf()) c = c->children[Third(c->x, xy.x) + 3 * Third(c->y, xy.y)];
  return c;
}

// --- Growth ---

// The new root is three times as wide, centred on the multiple of its side
// nearest the old lower corner, so the old root is exactly one of its thirds.
void _Grid::growRoot() {
  _Cell* old = root_;
  int64_t w = int64_t(old->x[3]) - old->x[0] + 1;
  int64_t c = 3 * w, h = c / 2;
  int64_t x0 = old->x[0], y0 = old->y[0];
  int64_t fx = TruncDiv(x0 > 0 ? x0 + h : x0 - h, c) * c;
  int64_t fy = TruncDiv(y0 > 0 ? y0 + h : y0 - h, c) * c;
  _Cell* top = static_cast<_Cell*>(AllocZero(int64_t(sizeof(_Cell))));
  int index;
  if (fx - h >= kMin32 && fx + h <= kMax32 && fy - h >= kMin32 && fy + h <= kMax32) {
    Split(top->x, fx - h, fx + h);
    Split(top->y, fy - h, fy + h);
    index = Third(top->x, old->x[0]) + 3 * Third(top->y, old->y[0]);
  } else {
    // The whole 32-bit range, the old root in the middle. Its lower third may
    // be empty; the comparisons never put a coordinate in an empty third.
    top->x[0] = int32_t(kMin32);
    top->x[1] = int32_t(int64_t(old->x[0]) - 1 < kMin32 ? kMin32 : int64_t(old->x[0]) - 1);
    top->x[2] = old->x[3];
    top->x[3] = int32_t(kMax32);
    top->y[0] = int32_t(kMin32);
    top->y[1] = int32_t(int64_t(old->y[0]) - 1 < kMin32 ? kMin32 : int64_t(old->y[0]) - 1);
    top->y[2] = old->y[3];
    top->y[3] = int32_t(kMax32);
    index = 4;
  }
  top->children[index] = old;
  old->parent = top;
  root_ = top;
}

// --- Walks ---

namespace {

void FuncAll(_Cell& c, GridCellFunc fn, void* user) {
  if (c.leaf()) {
    fn(c, user);
    return;
  }
  for (_Cell* ch : c.children)
    if (ch) FuncAll(*ch, fn, user);
}

constexpr int kColumnOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

}  // namespace

void _Grid::func(GridCellFunc fn, void* user) {
  if (root_) FuncAll(*root_, fn, user);
}

void _Grid::walkCreate(_Cell& cell, const RectI& rect, GridCellFunc fn, void* user) {
  if (cell.leaf()) {
    fn(cell, user);
    return;
  }
  for (int index : kColumnOrder) {
    int64_t x0, x3, y0, y3;
    ThirdRange(cell.x, index % 3, x0, x3);
    ThirdRange(cell.y, index / 3, y0, y3);
    if (x0 > x3 || y0 > y3) continue;  // empty third
    if (x0 > rect.max.x || x3 < rect.min.x || y0 > rect.max.y || y3 < rect.min.y) continue;
    walkCreate(*child(cell, index), rect, fn, user);
  }
}

void _Grid::funcCreate(const RectI& rect, GridCellFunc fn, void* user) {
  if (rect.max.x < rect.min.x || rect.max.y < rect.min.y) return;
  if (!root_ || !root_->has(rect.min)) get(rect.min);
  if (!root_->has(rect.max)) get(rect.max);
  walkCreate(*root_, rect, fn, user);
}

// --- Bounds ---

namespace {

// Pruned search for the lowest (or highest) coordinate on one axis: the third
// furthest in the search direction first, the next only when it could still
// improve the best value so far.
void SearchMin(const _Cell& c, bool y_axis, int32_t& best) {
  const int32_t* r = y_axis ? c.y : c.x;
  if (c.leaf()) {
    if (r[0] < best) best = r[0];
    return;
  }
  for (int t = 0; t < 3; t++) {
    int64_t start = t == 0 ? r[0] : int64_t(r[t]) + 1;
    if (start >= best) break;
    for (int k = 0; k < 3; k++) {
      const _Cell* ch = c.children[y_axis ? k + 3 * t : t + 3 * k];
      if (ch) SearchMin(*ch, y_axis, best);
    }
  }
}

void SearchMax(const _Cell& c, bool y_axis, int32_t& best) {
  const int32_t* r = y_axis ? c.y : c.x;
  if (c.leaf()) {
    if (r[0] > best) best = r[0];
    return;
  }
  for (int t = 2; t >= 0; t--) {
    if (r[t + 1] <= best) break;
    for (int k = 0; k < 3; k++) {
      const _Cell* ch = c.children[y_axis ? k + 3 * t : t + 3 * k];
      if (ch) SearchMax(*ch, y_axis, best);
    }
  }
}

}  // namespace

bool _Grid::bounds(RectI& rect) const {
  int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
  if (root_) {
    SearchMin(*root_, false, min_x);
    SearchMin(*root_, true, min_y);
    SearchMax(*root_, false, max_x);
    SearchMax(*root_, true, max_y);
  }
  if (max_x >= min_x && max_y >= min_y) {
    rect = RectI(min_x, min_y, max_x, max_y);
    return true;
  }
  rect = RectI(0, 0, 0, 0);
  return false;
}

// --- Fast rectangle ---

void _Grid::setFastRect(const RectI* rect) {
  RectI r(0, 0, -1, -1);
  if (rect && rect->max.x >= rect->min.x && rect->max.y >= rect->min.y) r = *rect;
  if (r.min == fast_rect_.min && r.max == fast_rect_.max) return;
  fast_rect_ = r;
  int64_t w = int64_t(r.max.x) - r.min.x + 1, h = int64_t(r.max.y) - r.min.y + 1;
  fast_width_ = int32_t(w > 0 ? w : 0);
  fast_.del();
  if (w > 0 && h > 0) fast_.addNum(w * h);  // an oversized table ends through addNum's limit
  for (_Cell*& e : fast_) e = nullptr;
  if (!root_ || fast_.elms() == 0) return;

  // Enter the existing leaves inside the rectangle.
  struct Walk {
    static void Run(_Grid& g, _Cell& c) {
      if (!Intersects(c, g.fast_rect_)) return;
      if (c.leaf()) {
        g.fastEntry(c.xy()) = &c;
        return;
      }
      for (_Cell* ch : c.children)
        if (ch) Run(g, *ch);
    }
  };
  Walk::Run(*this, *root_);
}

// --- Deletion ---

void _Cell::del(_Grid& grid) {
  for (int i = 8; i >= 0; i--)
    if (children[i]) children[i]->del(grid);
  if (data) {
    if (!grid.delete_) Exit(u"'_Cell.del' Cell has data but no data destructor");
    grid.delete_(data);
  }
  if (leaf() && grid.inFast(xy()) && grid.fast_.elms()) grid.fastEntry(xy()) = nullptr;
  if (parent) {
    for (_Cell*& ch : parent->children)
      if (ch == this) ch = nullptr;
    _Cell* self = this;
    Free(self);
  }
}

void _Grid::del() {
  if (!root_) return;
  root_->del(*this);
  Free(root_);
}

}  // namespace OV
