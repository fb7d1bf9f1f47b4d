// Any bytes, as catalog texts and arguments from servers may hold: random
// strings from a fixed seed and sequences cut off at the end, through the
// decoder, the name test, the pseudo styles and the direction scans. Run under
// the sanitizers too, so a read past the end shows.
#include <gtest/gtest.h>

#include <random>

#include "launcher/i18n/alias.h"
#include "launcher/i18n/bidi.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/naming.h"
#include "launcher/i18n/pseudo.h"
#include "launcher/web/json.h"

namespace ivn::i18n {
namespace {

// Texts mixing markup, ASCII, well-formed sequences, direction controls and raw bytes.
class RandomTexts {
 public:
  // The seed fixes the sequence, so a failing round comes back on the next run with the same
  // standard library.
  explicit RandomTexts(uint32_t seed) : rng_(seed) {}

  // The length is a lower bound drawn from 0 to maxLength. Pieces are appended whole, so the
  // result can run over it by up to 4 bytes, when the 5 bytes of "&amp;" land on a text one byte
  // short.
  std::string next(size_t maxLength) {
    static const char* const pieces[] = {
        "&", ";", "<", ">", "{", "}", "/", "#", "-", "+", "%", ".", ",", " ", "(", ")", "\"", "&lt;", "&gt;",
        "&amp;", "{n}", "</", "a", "Z", "q", "7", "\u200F", "\u2066", "\u2067", "\u2068", "\u2069", "\u0627",
        "\u05D0", "\u00E9", "\u2212", "\U0001D11E", "\u3042"};
    std::string out;
    const size_t length = pick(maxLength + 1);
    while (out.size() < length) {
      // Half the draws take a piece, a quarter any byte and a quarter a byte from 0x80 up. Pieces
      // thus often get damaged or joined by stray lead and continuation bytes.
      switch (pick(4)) {
        case 0: out += char(pick(256)); break;
        case 1: out += char(0x80 + pick(0x80)); break;
        default: out += pieces[pick(std::size(pieces))];
      }
    }
    return out;
  }

  // The bounds are inclusive, hence n - 1. n must be at least 1, as 0 would wrap to the largest
  // size_t.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

constexpr int Rounds = 20000;

TEST(RandomInput, DecodingAgreesWithTheStrictCheck) {
  RandomTexts texts(23);
  for (int round = 0; round < Rounds; ++round) {
    const std::string bytes = texts.next(24);
    bool illFormed = false;
    const std::u32string decoded = naming::DecodeUtf8(bytes.data(), bytes.size(), illFormed);
    ASSERT_EQ(illFormed, !IsValidUtf8(bytes)) << ::testing::PrintToString(bytes);
    if (illFormed) continue;
    std::string again;
    for (char32_t c : decoded) appendUtf8(again, c);
    ASSERT_EQ(again, bytes);
  }
}

TEST(RandomInput, TruncatedSequencesAreIllFormedAndNeverValidNames) {
  const char* const names[] = {"\u00E9t\u00E9", "\u6F22\u5B57", "\uD55C", "a\u0E01", "\u03C3\u03C2"};
  for (const char* name : names) {
    const std::string whole = name;
    ASSERT_TRUE(IsValidAlias(whole)) << whole;
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      const std::string part = whole.substr(0, cut);
      bool illFormed = false;
      naming::DecodeUtf8(part.data(), part.size(), illFormed);
      EXPECT_EQ(IsValidAlias(part), !illFormed) << ::testing::PrintToString(part);
      // Nothing past the end is read: the bytes end exactly at the cut.
      EXPECT_EQ(illFormed, !IsValidUtf8(part)) << ::testing::PrintToString(part);
    }
  }
  RandomTexts texts(2381);
  int valid = 0;
  for (int round = 0; round < Rounds; ++round) {
    const std::string bytes = texts.next(40);
    if (!IsValidAlias(bytes)) continue;
    ASSERT_TRUE(IsValidUtf8(bytes)) << ::testing::PrintToString(bytes);
    ++valid;
  }
  EXPECT_GT(valid, 0);  // the texts do reach the later rules
}

// --- The pseudo styles against a plain reading of their rules ---

size_t ReferenceMarkup(std::string_view t, size_t i) {
  // Returns the length of the markup starting at i, or 0 when that byte is ordinary; i must be
  // inside the text. For "&amp;" the ';' is found at k = 4, so the length is 5. A ';' more than 10
  // bytes on is not looked at.
  if (t[i] == '&') {
    for (size_t k = 1; k <= 10 && i + k < t.size(); ++k)
      if (t[i + k] == ';') return k + 1;
    return 0;
  }
  if (t[i] != '<' && t[i] != '{') return 0;
  // An opening byte without its closing one later in the text is ordinary. The search stops at the
  // first closing byte and does not care what lies between, so "<b>" gives 2 - 0 + 1 = 3.
  const size_t close = t.find(t[i] == '<' ? '>' : '}', i + 1);
  return close == std::string_view::npos ? 0 : close - i + 1;
}

// Plain ranges instead of isalpha: the answer does not depend on the locale, and bytes from 0x80
// up, which may be negative as char, are simply not letters.
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ReferenceAccented(std::string_view t) {
  // The two tables run in parallel: the position of a letter here is the index of its replacement
  // in the next one, so they must be changed together.
  static const std::string from = "aceinouyACEINOUY";
  static const char* const to[] = {"á", "ç", "é", "í", "ñ", "ö", "ü", "ý", "Á", "Ç", "É", "Í", "Ñ", "Ö", "Ü", "Ý"};
  std::string out = "[";
  size_t letters = 0;
  for (size_t i = 0; i < t.size();) {
    if (size_t m = ReferenceMarkup(t, i)) {
      out += t.substr(i, m);
      i += m;
      continue;
    }
    const char c = t[i++];
    // Counts letters that have no accented form too; those are copied by the npos branch below.
    letters += Letter(c);
    const size_t at = Letter(c) ? from.find(c) : std::string::npos;
    out += at == std::string::npos ? std::string(1, c) : to[at];
  }
  // Integer form of three tenths rounded up: 1 letter gives 1 tilde, 4 give 2, 10 give 3 and 11
  // give 4.
  if (letters) out += " " + std::string((3 * letters + 9) / 10, '~');
  return out + "]";
}

std::string ReferenceCjk(std::string_view t) {
  std::string out = "【";
  for (size_t i = 0; i < t.size();) {
    if (size_t m = ReferenceMarkup(t, i)) {
      out += t.substr(i, m);
      i += m;
      continue;
    }
    const char c = t[i++];
    // Only ASCII reaches the addition, so the cast cannot extend a sign: A is 0x41 + 0xFEE0 =
    // 0xFF21.
    if (Letter(c) || (c >= '0' && c <= '9'))
      appendUtf8(out, uint32_t(c) + 0xFEE0);
    else
      out += c == ' ' ? std::string("\u3000") : std::string(1, c);
  }
  return out + "・漢字かな】";
}

std::string ReferenceRtl(std::string_view t) {
  std::string out = "\u200F";
  for (size_t i = 0; i < t.size();) {
    // A run ends at the first byte that is not a letter. Letters inside markup never start one,
    // because the markup is copied in a single step further down.
    if (Letter(t[i])) {
      size_t end = i;
      while (end < t.size() && Letter(t[end])) ++end;
      out += "\u202E" + std::string(t.substr(i, end - i)) + "\u202C";
      i = end;
      continue;
    }
    // An ordinary byte has markup length 0 and is copied as one byte, so the loop moves on in
    // either case.
    const size_t m = ReferenceMarkup(t, i);
    out += t.substr(i, m ? m : 1);
    i += m ? m : 1;
  }
  return out;
}

TEST(RandomInput, PseudoStylesFollowTheirRules) {
  RandomTexts texts(6108);
  for (int round = 0; round < Rounds; ++round) {
    const std::string text = texts.next(48);
    ASSERT_EQ(PseudoAccented(text), ReferenceAccented(text)) << ::testing::PrintToString(text);
    ASSERT_EQ(PseudoCjk(text), ReferenceCjk(text)) << ::testing::PrintToString(text);
    ASSERT_EQ(PseudoRtl(text), ReferenceRtl(text)) << ::testing::PrintToString(text);
  }
}

// --- Direction scans ---

std::string WithoutIsolates(std::string text) {
  // Each of the four marks takes 3 bytes in UTF-8. After an erase the search resumes at the same
  // position, since the following text has moved up and may begin with another mark.
  for (const char* mark : {"\u2066", "\u2067", "\u2068", "\u2069"}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, 3);
  }
  return text;
}

TEST(RandomInput, IsolationOnlyAddsIsolates) {
  RandomTexts texts(6107);
  for (int round = 0; round < Rounds; ++round) {
    const std::string text = texts.next(48);
    const std::string bare = WithoutIsolates(text);
    const std::string runs = IsolateLtrRuns(text);
    ASSERT_EQ(WithoutIsolates(runs), bare) << ::testing::PrintToString(text);
    ASSERT_EQ((runs.size() - text.size()) % 6, 0u);  // whole LRI … PDI pairs were added
    for (bool rtl : {false, true}) {
      const std::string arg = IsolateArg(text, rtl);
      ASSERT_EQ(WithoutIsolates(arg), bare) << ::testing::PrintToString(text);
      ASSERT_EQ(arg.size(), text.empty() ? 0 : text.size() + 6);
    }
  }
}

TEST(RandomInput, ASequenceCutOffByTheEndIsItsBytes) {
  // Each lead and continuation byte of a cut sequence counts as the code
  // point of its own value, just as each byte of a one-byte text does.
  const char* const sequences[] = {"\u05D0", "\u0627", "\u200F", "\u2067", "\uFB1D", "\U00010800", "\u00E9",
                                   "\u4E00", "\u0661", "\u061C", "\u00D8", "\u00D7"};
  for (const char* sequence : sequences) {
    const std::string whole = sequence;
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      const std::string part = whole.substr(0, cut);
      bool strong = false, letters = false;
      for (char byte : part) {
        strong |= HasStrong(std::string(1, byte));
        letters |= HasLetters(std::string(1, byte));
      }
      EXPECT_FALSE(HasRtl(part)) << ::testing::PrintToString(part);
      EXPECT_EQ(HasStrong(part), strong) << ::testing::PrintToString(part);
      EXPECT_EQ(HasLetters(part), letters) << ::testing::PrintToString(part);
      EXPECT_EQ(IsolateArg(part, true).substr(0, 3), strong ? "\u2068" : "\u2067") << ::testing::PrintToString(part);
    }
  }
}

}  // namespace
}  // namespace ivn::i18n
