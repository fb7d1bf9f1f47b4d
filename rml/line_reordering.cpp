// Line reordering:
//   --- Items ---      directions and numbers of fragments as items of a level
//   --- Deciding ---   whether a line is reordered, and its base
//   --- Reordering --- levels, reversal, new positions, then each inline box's children
#include "rml/line_reordering.h"

#include "rml/element.h"

#include <algorithm>

namespace Rml {
namespace {

bool IsInlineBox(const LineFragment& fragment) { return fragment.type == FragmentType::InlineBox; }

// Elements with a dir attribute isolate their content from the line around them.
bool IsDirectionIsolated(const LineFragment& fragment) {
  // The attribute's presence decides, whatever its value. A fragment without a box or an element
  // is not isolated.
  Element* element = fragment.box ? fragment.box->GetElement() : nullptr;
  return element && element->HasAttribute("dir");
}

TextDirection GetElementDirection(const LineFragment& fragment) {
  Element* element = fragment.box ? fragment.box->GetElement() : nullptr;
  return element ? element->GetComputedValues().Direction() : TextDirection::Auto;
}

TextDirection OwnDirection(const LineFragment& fragment) {
  return fragment.box ? fragment.box->GetFragmentDirection(fragment.fragment_handle) : TextDirection::Auto;
}

// The descendants of an inline box that speak for it: in document order, not
// inside an isolated box, and not inline boxes themselves.
template <typename Visit>
void VisitSpeakingDescendants(const Vector<LineFragment>& line, int index, Visit&& visit) {
  // An inline box still open has children_end_index 0, so the loop does not run and nothing speaks
  // for it.
  const int end = std::min(line[size_t(index)].children_end_index, int(line.size()));
  for (int i = index + 1; i < end; i++) {
    const LineFragment& fragment = line[size_t(i)];
    if (IsDirectionIsolated(fragment)) {
      // Jumps to the isolated box's last descendant so that the loop's increment steps past it:
      // with the box at 3 and children_end_index 6, i becomes 5 and goes on at 6. The max stops i
      // from moving backwards when the box is still open and its end is 0.
      if (IsInlineBox(fragment)) i = std::max(i, fragment.children_end_index - 1);
      continue;
    }
    if (IsInlineBox(fragment)) continue;
    if (!visit(fragment)) return;
  }
}

TextDirection FirstStrongDescendant(const Vector<LineFragment>& line, int index) {
  TextDirection found = TextDirection::Auto;
  VisitSpeakingDescendants(line, index, [&](const LineFragment& fragment) {
    // Returning true continues the walk while only neutral fragments were met. The first strong
    // one ends it, and Auto is left if there is none.
    found = OwnDirection(fragment);
    return found == TextDirection::Auto;
  });
  return found;
}

float OuterWidth(const LineFragment& fragment) {
  if (!IsInlineBox(fragment)) return fragment.layout_width;
  return fragment.layout_width + (fragment.split_left ? 0 : fragment.box->GetSpacingLeft()) +
         (fragment.split_right ? 0 : fragment.box->GetSpacingRight());
}

// A copy of what the reordering needs from one fragment. x is the position before any move, so the
// shift can still be computed after the line has been rewritten.
struct ReorderItem {
  int32_t fragment_index;
  TextDirection direction;
  int32_t level;
  float x;
  float outer_width;
};

// Reverses each unbroken run of items whose level is at least the given one. Called from the
// highest level down, levels 1 2 2 1 for A 12 34 B first give A 34 12 B, then B 12 34 A: the
// numbers are turned twice and keep their order.
void ReverseRunsAtOrAbove(Vector<ReorderItem>& items, int level) {
  for (size_t i = 0; i < items.size();) {
    if (items[i].level < level) {
      i++;
      continue;
    }
    size_t end = i;
    while (end < items.size() && items[end].level >= level) end++;
    std::reverse(items.begin() + ptrdiff_t(i), items.begin() + ptrdiff_t(end));
    i = end;
  }
}

}  // namespace

// --- Items ---

TextDirection FragmentItemDirection(const Vector<LineFragment>& line, int index) {
  const LineFragment& fragment = line[size_t(index)];
  if (IsDirectionIsolated(fragment)) return TextDirection::Auto;
  if (!IsInlineBox(fragment)) return OwnDirection(fragment);
  return FirstStrongDescendant(line, index);
}

bool FragmentItemNumericOnly(const Vector<LineFragment>& line, int index) {
  const LineFragment& fragment = line[size_t(index)];
  if (IsDirectionIsolated(fragment)) return false;
  if (!IsInlineBox(fragment)) return fragment.box && fragment.box->IsFragmentNumericOnly(fragment.fragment_handle);
  bool numeric = false, strong = false;
  VisitSpeakingDescendants(line, index, [&](const LineFragment& descendant) {
    // One strong descendant settles the answer as not numeric, even if numbers came before it, so
    // the walk can stop.
    if (OwnDirection(descendant) != TextDirection::Auto) {
      strong = true;
      return false;
    }
    numeric = numeric || descendant.box->IsFragmentNumericOnly(descendant.fragment_handle);
    return true;
  });
  return numeric && !strong;
}

// --- Deciding ---

void ResolveLineDirection(Vector<LineFragment>& line, TextDirection& base_direction) {
  bool any_rtl = false;
  int skip_end = -1;
  TextDirection first_strong = TextDirection::Auto;
  for (int i = 0; i < int(line.size()); i++) {
    const LineFragment& fragment = line[size_t(i)];
    if (IsInlineBox(fragment)) {
      if (IsDirectionIsolated(fragment)) skip_end = std::max(skip_end, fragment.children_end_index);
      continue;
    }
    const TextDirection direction = OwnDirection(fragment);
    // Right-to-left text counts even inside an isolate, because the isolate's own content still
    // has to be reordered. Only first_strong leaves isolates out.
    if (direction == TextDirection::Rtl) any_rtl = true;
    if (first_strong == TextDirection::Auto && i >= skip_end && !IsDirectionIsolated(fragment))
      first_strong = direction;
  }

  TextDirection base;
  if (base_direction != TextDirection::Auto) {
    // A right-to-left base reorders even a line without strong right-to-left text, since its
    // neutral items must run from the right too.
    if (base_direction != TextDirection::Rtl && !any_rtl) return;
    base = base_direction;
  } else {
    // The first strong line settles an automatic container; a line without
    // one leaves it automatic for the next.
    base_direction = first_strong;
    if (first_strong != TextDirection::Rtl && !any_rtl) return;
    base = first_strong == TextDirection::Rtl ? TextDirection::Rtl : TextDirection::Ltr;
  }
  ReorderLineFragments(line, -1, 0, int(line.size()), base);
}

// --- Reordering ---

void ReorderLineFragments(Vector<LineFragment>& line, int parent, int begin, int end, TextDirection base) {
  end = std::min(end, int(line.size()));
  Vector<ReorderItem> items;
  for (int i = begin; i < end; i++) {
    const LineFragment& fragment = line[size_t(i)];
    // Deeper descendants are left to the recursive call for their own parent.
    if (fragment.parent_fragment != parent) continue;
    if (IsInlineBox(fragment) && fragment.children_end_index == 0) continue;  // not closed on this line
    items.push_back({i, FragmentItemDirection(line, i), 0, fragment.position_x, OuterWidth(fragment)});
  }

  if (items.size() >= 2) {
    // Neutral items take their neighbours' direction when both sides agree, else
    // the base; numbers keep their order inside right-to-left lines. The
    // neighbours are the items' own directions, not resolved ones.
    Vector<TextDirection> resolved(items.size()), after(items.size());
    TextDirection next = base;
    // Walks backwards so that after[i] holds the nearest strong direction following item i, or the
    // base when none follows.
    for (size_t i = items.size(); i-- > 0;) {
      after[i] = next;
      if (items[i].direction != TextDirection::Auto) next = items[i].direction;
    }
    TextDirection before = base;
    for (size_t i = 0; i < items.size(); i++) {
      resolved[i] = items[i].direction;
      if (resolved[i] != TextDirection::Auto) {
        before = resolved[i];
        continue;
      }
      resolved[i] = before == after[i] ? before : base;
      if (base == TextDirection::Rtl && FragmentItemNumericOnly(line, items[i].fragment_index))
        resolved[i] = TextDirection::Ltr;
    }
    int highest = 0, lowest_odd = 1 << 30;
    for (size_t i = 0; i < items.size(); i++) {
      const bool rtl = resolved[i] == TextDirection::Rtl;
      // Odd levels run right to left: a left-to-right base gives 0 and 1, a right-to-left base
      // gives 1 and 2. Without an odd level lowest_odd stays above highest and nothing is
      // reversed.
      items[i].level = base == TextDirection::Rtl ? (rtl ? 1 : 2) : (rtl ? 1 : 0);
      highest = std::max(highest, items[i].level);
      if (items[i].level % 2 == 1) lowest_odd = std::min(lowest_odd, items[i].level);
    }

    Vector<ReorderItem> visual = items;
    if (lowest_odd <= highest)
      for (int level = highest; level >= lowest_odd; level--) ReverseRunsAtOrAbove(visual, level);

    // Items are laid out again from where the first one stood. Widths 30 and 50 at x 10 and 40,
    // once swapped, put the second at 10 (delta -30) and the first at 60 (delta +50).
    float x = items.front().x;
    for (const ReorderItem& item : visual) {
      LineFragment& fragment = line[size_t(item.fragment_index)];
      float new_x = x;
      // The offset moves only this fragment. x still advances by the outer width, so the
      // neighbours stay where they would be without it.
      if (item.level % 2 == 1 && !fragment.split_left && !fragment.split_right && fragment.box)
        new_x += fragment.box->GetMarginSwapOffset();
      const float delta = new_x - item.x;
      fragment.position_x += delta;
      // Descendant positions are relative to the line, not to the box, so they must take the same
      // shift.
      if (IsInlineBox(fragment))
        for (int i = item.fragment_index + 1; i < std::min(fragment.children_end_index, int(line.size())); i++)
          line[size_t(i)].position_x += delta;
      x += item.outer_width;
    }
  }

  // Runs even for a single item, whose children may still need reordering. It comes after the
  // moves because each recursive call lays out from its first child's current position.
  for (const ReorderItem& item : items) {
    const LineFragment& fragment = line[size_t(item.fragment_index)];
    if (!IsInlineBox(fragment) || fragment.children_end_index <= item.fragment_index + 1) continue;
    TextDirection child_base = base;
    if (IsDirectionIsolated(fragment)) {
      // An isolate sets its own base from its element's direction, or from its first strong
      // descendant when that is automatic. Other inline boxes pass on the base of the line around
      // them.
      child_base = GetElementDirection(fragment);
      if (child_base == TextDirection::Auto)
        child_base = FirstStrongDescendant(line, item.fragment_index) == TextDirection::Rtl ? TextDirection::Rtl
                                                                                          : TextDirection::Ltr;
    }
    ReorderLineFragments(line, item.fragment_index, item.fragment_index + 1, fragment.children_end_index, child_base);
  }
}

}  // namespace Rml
