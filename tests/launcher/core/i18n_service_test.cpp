// Without catalogs a formatted message is its key in brackets with its
// arguments, so a logged size or reason keeps its value.
#include "launcher/core/i18n_service.h"

#include <gtest/gtest.h>

#include "launcher/core/launcher_texts.h"

namespace ivn {
namespace {

TEST(BracketCatalog, FormattedMessagesKeepTheirArguments) {
  i18n::SetBackend(nullptr);
  struct Case {
    std::string formatted, expect;
  };
  const Case cases[] = {
      {byteSizeText(512), "[launcher.bytes.b n=512]"},
      {byteSizeText(1536), "[launcher.bytes.kb n=1.50]"},
      {byteSizeText(300.0 * 1024 * 1024), "[launcher.bytes.mb n=300]"},
      {i18n::Format(i18n::Message("launcher.error.update_failed_reason").key("reason", "launcher.patch.corrupt")),
       "[launcher.error.update_failed_reason reason=[launcher.patch.corrupt]]"},
      {i18n::Format(i18n::Message("launcher.status.downloading").integer("done", 3).integer("count", 16)),
       "[launcher.status.downloading done=3 count=16]"},
      {i18n::Format(i18n::Message("launcher.play.play")), "[launcher.play.play]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.formatted, c.expect);
}

}  // namespace
}  // namespace ivn
