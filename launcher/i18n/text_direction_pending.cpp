// Stand-ins until the bidirectional and pseudo-localisation step lands: no
// text is seen as right-to-left and none is rewritten. A pseudo language says
// so in the log once instead of passing for a finished one.
#include <atomic>

#include "launcher/common/log_stamped.h"
#include "launcher/i18n/bidi.h"

namespace ivn::i18n {

std::string PseudoLocalise(const Formatter& formatter, const std::string& text) {
  if (!formatter.current.pseudo) return text;
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    logStamped("[i18n] pseudo styles are not built yet; " + formatter.current.code + " shows its source texts");
  return text;
}

bool HasRtl(const std::string&) { return false; }
// Seen as strong, so no right-to-left mark is added to a result.
bool HasStrong(const std::string&) { return true; }
bool HasLetters(const std::string& text) { return !text.empty(); }
std::string IsolateFirstStrong(const std::string& text) { return text; }
std::string IsolateArg(const std::string& text, bool) { return text; }
std::string IsolateLtrRuns(const std::string& text) { return text; }

}  // namespace ivn::i18n
