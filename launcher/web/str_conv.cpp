#include "launcher/web/str_conv.h"

#include <atomic>

#include "launcher/common/log_stamped.h"

namespace ivn::strconv {

namespace {

// The continuation units a UTF-8 lead byte announces; -1 for a byte that
// cannot lead a multi-byte sequence.
int continuationCount(char16_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  return -1;
}

}  // namespace

bool LooksWidenedUtf8(const OV::Str& s) {
  const int n = s.length();
  bool found = false;
  for (int i = 0; i < n;) {
    const char16_t u = s[i];
    if (u >= 0x100) return false;
    if (u < 0x80) {
      ++i;
      continue;
    }
    const int more = continuationCount(u);
    if (more < 0 || i + more >= n) return false;  // not a lead, or cut off at the end
    for (int k = 1; k <= more; ++k) {
      const char16_t c = s[i + k];
      if (c < 0x80 || c > 0xBF) return false;
    }
    found = true;
    i += more + 1;
  }
  return found;
}

void ReportWidened(const OV::Str& s) {
  static std::atomic<int> reported{0};
  if (reported.fetch_add(1) >= kWidenedReportLimit) return;
  logStamped(std::string("[utf8] a Str that LOOKS like widened UTF-8 bytes reached StrToStd -- if it shows as "
                         "mojibake (\"\xC3\x83\xC2\xA9\"), convert it with StdToStr at its source: '") +
             OV::EncodeUTF8(s).text() + "'");
}

std::string StrToStd(const OV::Str& s) {
  if (!s.is()) return std::string();
  if (LooksWidenedUtf8(s)) ReportWidened(s);
  return std::string(OV::EncodeUTF8(s).text());
}

}  // namespace ivn::strconv
