// Measuring: the sum of advances of the plain text and its items as one line
// (lineWidth), or the widest of the lines between line feeds (textWidth).
#include <algorithm>

#include "engine/gui/text_walk.h"

namespace OV {

namespace {

// Walks to the end, or to the next line feed when stop_at_lf (then true).
bool MeasureRun(TextWalk& w, bool stop_at_lf) {
  char16_t c;
  const TextItem* item;
  for (;;) {
    TextWalk::Token t = w.next(c, item);
    if (t == TextWalk::END) return false;
    if (t == TextWalk::CHAR) {
      if (IsMark(c)) continue;
      if (stop_at_lf && c == u'\n') return true;
      w.addChar(c);
      continue;
    }
    if (w.applyState(*item)) continue;
    if (item->kind == TEXT_ITEM_IMAGE && item->image) w.addImage(item->image());
    if (item->kind == TEXT_ITEM_PANEL) w.panelItem(item->panel());
  }
}

float LineWidth(const TextStyle& s, const char* t8, const char16_t* t16, const TextItem* items, int count) {
  TextWalk w;
  if (!w.begin(s, t8, t16, items, count)) return 0;
  MeasureRun(w, false);
  w.closePanel();
  return w.end();
}

}  // namespace

float MeasureLine(TextWalk w, int end) {
  char16_t c;
  const TextItem* item;
  for (;;) {
    const int at = w.offset;
    TextWalk::Token t = w.next(c, item);
    if (t == TextWalk::END) break;
    if (t == TextWalk::CHAR) {
      if ((end >= 0 && at >= end) || c == u'\n') break;
      if (!IsMark(c)) w.addChar(c);
      continue;
    }
    if (w.applyState(*item)) continue;
    if (item->kind == TEXT_ITEM_PANEL) {
      w.panelItem(item->panel());
      continue;
    }
    if (item->kind != TEXT_ITEM_IMAGE || !item->image) continue;
    if (end >= 0 && at >= end) break;  // the image starts the next line
    w.addImage(item->image());
  }
  w.closePanel();
  return w.end();
}

float TextStyle::lineWidth(const char16_t* text, const TextItem* items, int count) const {
  return LineWidth(*this, nullptr, text ? text : u"", items, count);
}

float TextStyle::lineWidth(const char* text, const TextItem* items, int count) const {
  return LineWidth(*this, text ? text : "", nullptr, items, count);
}

float TextStyle::textWidth(const char16_t* text, const TextItem* items, int count) const {
  TextWalk w;
  if (!w.begin(*this, nullptr, text ? text : u"", items, count)) return 0;
  float widest = 0;
  for (bool more = true; more;) {
    more = MeasureRun(w, true);
    if (!more) w.closePanel();
    widest = std::max(widest, w.end());
    w.x = 0, w.stepOwed = false;
    if (w.panel) w.panelX = 0, w.x = w.panelLeft(*w.panel);
  }
  return widest;
}

}  // namespace OV
