// Line splitting: line feeds end lines; with wrapping a character that does
// not fit ends the line at its last break opportunity (after a space, which
// is dropped, between characters where either may break, or else before the
// character itself), and the walk resumes from that point.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gui/text_walk.h"

namespace OV {

namespace {

constexpr float WidthSlack = 1.0f / 32768;

struct Splitter {
  Memc<TextSplit>& out;
  TextWalk w;
  TextSplit start;
  float widest = 0;
  int lineItems = 0;  // characters and images on the line
  bool haveBreak = false;
  TextWalk breakWalk;  // where the next line starts after the break
  int breakEnd = 0;    // the line's end offset at the break
  float breakWidth = 0;

  explicit Splitter(Memc<TextSplit>& splits) : out(splits) {}
  void push(int end_offset, float width) {
    TextSplit& s = out.New();
    s = start;
    s.length = end_offset < 0 ? -1 : end_offset - start.offset;
    widest = std::max(widest, width);
  }
  // A new line from w's position, with the full width.
  void newLine() {
    w.x = 0, w.pending = 0, w.stepOwed = false, w.prevBase = 0, w.panelX = 0;
    if (w.panel) w.x = w.panelLeft(*w.panel);
    start = w.snapshot();
    lineItems = 0;
    haveBreak = false;
  }
  static float Width(TextWalk t) { return t.end(); }
  void noteBreak(const TextWalk& resume, int end_offset, float width) {
    haveBreak = true;
    breakWalk = resume;
    breakEnd = end_offset;
    breakWidth = width;
  }
  // The line ends at its break, or before the token read from `before`.
  void wrapLine(const TextWalk& before) {
    if (haveBreak) {
      push(breakEnd, breakWidth);
      w = breakWalk;
    } else {
      push(before.offset, Width(before));
      w = before;
    }
    newLine();
  }
};

// Lines of a plain text without items: each line feed ends one, and every
// line starts in the state the walk begins with (first).
template <typename Unit, typename FindFeed>
void PlainLines(Memc<TextSplit>& out, const TextSplit& first, const Unit* text, FindFeed find_feed) {
  for (const Unit* line = text;;) {
    const Unit* feed = find_feed(line);
    TextSplit& s = out.New();
    s = first;
    s.offset = int(line - text);
    if constexpr (sizeof(Unit) == 2) s.text16 = line;
    else s.text8 = line;
    if (!*feed) return;  // the last line, to the end (length -1)
    s.length = int(feed - line);
    line = feed + 1;
  }
}

}  // namespace

int SplitText(const TextStyle& style, const char* text8, const char16_t* text16, const TextItem* items, int count,
              bool wrap, float width, float* widest) {
  Memc<TextSplit>& out = TextSplits();
  out.clear();
  if (widest) *widest = 0;
  Splitter sp(out);
  TextWalk& w = sp.w;
  if (!w.begin(style, text8, text16, items, count)) return 0;
  sp.newLine();
  if (!wrap && !widest && w.itemsLeft == 0 && (w.t16 || w.t8)) {
    if (w.t16) PlainLines(out, sp.start, w.t16, [](const char16_t* p) { return FindUnit(p, u'\n'); });
    else PlainLines(out, sp.start, w.t8, [](const char* p) { return strchrnul(p, '\n'); });
    return out.elms();
  }
  if (!wrap && !widest) {
    // Line feeds alone end lines: only the state items matter, not the pen.
    char16_t c;
    const TextItem* item;
    for (;;) {
      w.skipTo(u'\n');  // within a run only line feeds matter
      const int at = w.offset;
      TextWalk::Token t = w.next(c, item);
      if (t == TextWalk::END) break;
      if (t == TextWalk::CHAR) {
        if (c != u'\n') continue;
        sp.push(at, 0);
        sp.newLine();
        continue;
      }
      if (item->kind == TEXT_ITEM_PANEL) w.panel = item->panel();
      else if (item->kind != TEXT_ITEM_FONT) w.applyState(*item);
      else w.setFont(item->font());
    }
    sp.push(-1, 0);
    return out.elms();
  }
  float limit = wrap ? (width > 0 ? width + WidthSlack : 0) : INFINITY;  // NaN fails the test too
  for (;;) {
    TextWalk before = w;
    char16_t c;
    const TextItem* item;
    TextWalk::Token t = w.next(c, item);
    if (t == TextWalk::END) {
      sp.push(-1, Splitter::Width(w));
      break;
    }
    if (t == TextWalk::CHAR) {
      if (IsMark(c)) continue;
      if (c == u'\n') {
        sp.push(before.offset, Splitter::Width(before));
        sp.newLine();
        continue;
      }
      if (wrap && sp.lineItems > 0) {
        // Opportunities at this character count before its own fit test: a
        // space that does not fit ends the line and is dropped.
        if (c == u' ') sp.noteBreak(w, before.offset, Splitter::Width(before));
        else if (before.prevBase && (CharFlagsBoth(before.prevBase, c) & CF_BREAK_ANY))
          sp.noteBreak(before, before.offset, Splitter::Width(before));
        if (before.charWidth(c) > limit - before.penBefore(c)) {
          sp.wrapLine(before);
          continue;
        }
      }
      w.addChar(c);
      sp.lineItems++;
      continue;
    }
    if (w.applyState(*item)) continue;
    if (item->kind == TEXT_ITEM_PANEL) {
      w.panelItem(item->panel());
      continue;
    }
    if (item->kind != TEXT_ITEM_IMAGE || !item->image) continue;
    if (wrap && sp.lineItems > 0) {
      TextWalk probe = before;
      probe.addImage(item->image());
      if (probe.x > limit) {
        // The image starts the next line.
        sp.push(before.offset, Splitter::Width(before));
        w = before;
        sp.newLine();
        continue;
      }
    }
    w.addImage(item->image());
    sp.lineItems++;
  }
  if (widest) *widest = sp.widest;
  return out.elms();
}

}  // namespace OV
