// Wrapping against Python's textwrap: paragraphs of the GPL-3 text (spaces
// collapsed, words shorter than the narrowest width) wrapped in a 6-pixel
// monospace font, the cell of the 6x13 misc font, at 20 to 80 columns give
// textwrap.wrap's lines (break_on_hyphens off: lines break only at spaces).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// The peer: for each chosen paragraph and width, "index width" then the
// lines, separated by 0x1F, one record a line.
const char* const Peer = R"PY(
import re, textwrap
text = open('/usr/share/common-licenses/GPL-3', encoding='utf-8').read()
paras = [re.sub(r'\s+', ' ', p).strip() for p in text.split('\n\n') if p.strip()]
for i in range(0, 115, 7):
    for w in range(20, 81):
        lines = textwrap.wrap(paras[i], w, break_on_hyphens=False)
        print(i, w, '\x1f'.join([paras[i]] + lines), sep='\t')
)PY";

std::vector<std::string> RunPeer(const std::string& script) {
  std::string path = testing::TempDir() + "/textwrap_peer.py";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return {};
  fputs(script.c_str(), f);
  fclose(f);
  std::vector<std::string> out;
  FILE* p = popen(("python3 " + path).c_str(), "r");
  if (!p) return out;
  std::string line;
  for (int c; (c = fgetc(p)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    out.push_back(line);
    line.clear();
  }
  pclose(p);
  return out;
}

std::vector<std::string> SplitOn(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Every printable Latin-1 character 6 pixels wide, height 13.
std::unique_ptr<Font> Monospace() {
  gui_bytes::FontRecipe s;
  s.height = 13;
  for (int c = 32; c < 256; c++) {
    if (c >= 127 && c < 160) continue;
    gui_bytes::FontGlyph g;
    g.chr = char16_t(c), g.width = 6, g.height = 13, g.widthPadded = 6, g.heightPadded = 13;
    s.glyphs.push_back(g);
  }
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0)));
  Bytes bytes = gui_bytes::FontFile(6, s);
  auto font = std::make_unique<Font>();
  File f(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(font->load(f));
  return font;
}

}  // namespace

TEST(TextWrapPeer, GplParagraphsWrapAsTextwrapDoes) {
  std::vector<std::string> records = RunPeer(Peer);
  ASSERT_GT(records.size(), 100u) << "python3's textwrap did not answer";
  auto font = Monospace();
  TextStyle style;
  style.font = font.get();
  style.spacing = 1;
  style.size = {13, 13};  // one unit a pixel
  style.space = 0;
  int compared = 0;
  for (const std::string& record : records) {
    std::vector<std::string> fields = SplitOn(record, '\t');
    ASSERT_EQ(fields.size(), 3u);
    int columns = std::stoi(fields[1]);
    std::vector<std::string> want = SplitOn(fields[2], '\x1f');
    std::u16string text(want[0].begin(), want[0].end());  // ASCII
    want.erase(want.begin());
    int n = SplitText(style, nullptr, text.c_str(), nullptr, 0, true, float(6 * columns));
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) {
      const TextSplit& s = TextSplits()[i];
      int length = s.length < 0 ? int(text.size()) - s.offset : s.length;
      got.push_back(want.size() ? std::string(text.begin() + s.offset, text.begin() + s.offset + length) : "");
    }
    SCOPED_TRACE(testing::Message() << "paragraph " << fields[0] << " at " << columns << " columns");
    ASSERT_EQ(got, want);
    compared++;
  }
  EXPECT_EQ(compared, int(records.size()));
}
