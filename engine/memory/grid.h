// _Grid: an unbounded sparse 2D grid of cells at integer coordinates, each
// leaf holding one object made on demand. It is a tree of square cells split
// into 3 x 3 children (child = column third + 3 x row third), whose leaves are
// single coordinates; the root grows outward as coordinates arrive, up to a
// root covering the whole 32-bit range. An optional fast rectangle gives the
// leaves inside it by one table read.
//
// Grid<T> / Cell<T> are the typed front: replaceClass<TYPE, CLASS>() makes
// each new leaf's object a CLASS constructed from (coordinates, user pointer).
//
// Map: _Cell | _Grid | Grid<T>
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/base/alloc.h"
#include "engine/math/rect.h"
#include "engine/math/vec_int.h"
#include "engine/memory/mems.h"

namespace OV {

class _Grid;

struct _Cell {
  void* data;     // the leaf's object; null for inner cells
  int32_t x[4];   // first column, last of the first third, last of the second third, last column
  int32_t y[4];
  _Cell* parent;  // null for the root
  _Cell* children[9];

  bool leaf() const { return x[0] == x[3] && y[0] == y[3]; }
  VecI2 xy() const { return VecI2(x[0], y[0]); }
  bool has(const VecI2& p) const { return p.x >= x[0] && p.x <= x[3] && p.y >= y[0] && p.y <= y[3]; }
  void del(_Grid& grid);
};

using GridCreateFunc = void (*)(void*& data, const VecI2& xy, void* user);
using GridDeleteFunc = void (*)(void*& data);
using GridCellFunc = void (*)(_Cell& cell, void* user);

class _Grid {
 public:
  explicit _Grid(void* user = nullptr) : user_(user) {}
  ~_Grid() { del(); }
  _Grid(const _Grid&) = delete;
  _Grid& operator=(const _Grid&) = delete;

  template <typename TYPE, typename CLASS = TYPE> void replaceClass() {
    create_ = &Helper<TYPE, CLASS>::New;
    delete_ = &Helper<TYPE, CLASS>::Del;
  }
  void setCallbacks(GridCreateFunc create, GridDeleteFunc del) {
    create_ = create;
    delete_ = del;
  }
  void* user() const { return user_; }
  void user(void* u) { user_ = u; }
  _Cell* root() const { return root_; }
  const RectI& fastRect() const { return fast_rect_; }

  _Cell* get(const VecI2& xy);
  _Cell* find(const VecI2& xy) const;
  void func(GridCellFunc fn, void* user);
  void funcCreate(const RectI& rect, GridCellFunc fn, void* user);
  bool bounds(RectI& rect) const;
  void setFastRect(const RectI* rect);
  void del();

 private:
  friend struct _Cell;
  template <typename TYPE, typename CLASS> struct Helper {
    static void New(void*& data, const VecI2& xy, void* user) {
      CLASS* obj = new (Alloc(int64_t(sizeof(CLASS)))) CLASS(xy, user);
      data = static_cast<TYPE*>(obj);
    }
    static void Del(void*& data) {
      if (!data) return;
      TYPE* obj = static_cast<TYPE*>(data);
      void* block = obj;
      if constexpr (std::is_polymorphic_v<TYPE>) block = dynamic_cast<void*>(obj);
      obj->~TYPE();
      Free(block);
      data = nullptr;
    }
  };

  bool inFast(const VecI2& p) const {
    return p.x >= fast_rect_.min.x && p.x <= fast_rect_.max.x && p.y >= fast_rect_.min.y && p.y <= fast_rect_.max.y;
  }
  _Cell*& fastEntry(const VecI2& p) const {
    return fast_[int((int64_t(p.x) - fast_rect_.min.x) + (int64_t(p.y) - fast_rect_.min.y) * fast_width_)];
  }
  _Cell* newCell(int64_t x0, int64_t x3, int64_t y0, int64_t y3, _Cell* parent);
  _Cell* child(_Cell& cell, int index);
  _Cell* descend(const VecI2& xy);
  void growRoot();
  void walkCreate(_Cell& cell, const RectI& rect, GridCellFunc fn, void* user);

  void* user_;
  _Cell* root_ = nullptr;
  int32_t fast_width_ = 0;
  RectI fast_rect_{0, 0, -1, -1};
  mutable Mems<_Cell*> fast_;
  GridCreateFunc create_ = nullptr;
  GridDeleteFunc delete_ = nullptr;
};

template <typename T>
struct Cell : _Cell {
  T* data() const { return static_cast<T*>(_Cell::data); }
};

template <typename T>
class Grid : public _Grid {
 public:
  explicit Grid(void* user = nullptr) : _Grid(user) {}
  Cell<T>* get(const VecI2& xy) { return static_cast<Cell<T>*>(_Grid::get(xy)); }
  Cell<T>* find(const VecI2& xy) const { return static_cast<Cell<T>*>(_Grid::find(xy)); }
};

}  // namespace OV
