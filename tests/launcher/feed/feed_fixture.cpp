/*
 * Gives the feed's tests their common ground: one website peer per program, picture files made by
 * command-line tools, and a frame loop bounded by real time. A global environment puts the peer's
 * address into the allow-host switch before the first test runs. Each test then binds its own
 * recording host to the feed. Teardown resets the feed and cancels downloads while that host is
 * still bound, and only then unbinds it.
 */
#include "tests/launcher/feed/feed_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "launcher/feed/link_rules.h"

namespace ivntest {

namespace {

class SiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { allow_.emplace(ivn::kAllowHostSwitch, site().host()); }
  void TearDown() override { allow_.reset(); }

 private:
  std::optional<OV::ScopedEnv> allow_;
};

// Registered during static initialization, ahead of the test run; googletest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new SiteEnvironment);

// True on exit status 0. For a pipeline the shell reports its last command, so here cjpeg's status
// decides, not convert's.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Holds only for paths without a single quote in them.
std::string quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace

FeedSite& site() {
  static FeedSite peer;
  return peer;
}

// The pictures are made on the first call. A recipe that fails is reported and left out, so the
// list can be shorter than the recipes.
const std::vector<Picture>& realPictures() {
  static ScratchDir dir;
  static const std::vector<Picture> pictures = [] {
    const std::string gitLogo = "/usr/share/gitweb/static/git-logo.png";  // package git
    const std::string favicon = "/usr/share/gitweb/static/git-favicon.png";
    const std::string debian = "/usr/share/pixmaps/debian-logo.png";  // package debconf
    struct Recipe {
      const char* name;
      std::string command;  // makes the file at $OUT
    };
    // The second frame of the animated WebP.
    const std::string negated = dir / "negated.png";
    const std::vector<Recipe> recipes = {
        {"git-logo.png", "cp " + quote(gitLogo) + " $OUT"},
        {"git-favicon.png", "cp " + quote(favicon) + " $OUT"},
        {"debian-logo.png", "cp " + quote(debian) + " $OUT"},
        {"debian-logo.jpg", "convert " + quote(debian) + " ppm:- | cjpeg -quality 85 > $OUT"},
        {"git-logo-progressive.jpeg", "convert " + quote(gitLogo) + " ppm:- | cjpeg -progressive > $OUT"},
        {"debian-logo.webp", "cwebp -quiet -noalpha " + quote(debian) + " -o $OUT"},
        {"git-logo-lossless.webp", "cwebp -quiet -lossless " + quote(gitLogo) + " -o $OUT"},
        {"debian-logo-alpha.webp", "cwebp -quiet " + quote(debian) + " -o $OUT"},
        {"debian-logo-animated.webp", "convert " + quote(debian) + " -negate " + quote(negated) +
                                          " && img2webp -loop 0 " + quote(debian) + " " + quote(negated) +
                                          " -o $OUT >/dev/null 2>&1"},
    };
    std::vector<Picture> out;
    for (const Recipe& r : recipes) {
      Picture p;
      p.name = r.name;
      p.ext = p.name.substr(p.name.rfind('.') + 1);
      p.path = dir / r.name;
      // OUT is set in a statement of its own, because in "OUT=x cp a $OUT" the shell would expand
      // $OUT before assigning it.
      if (!run("OUT=" + quote(p.path) + "; " + r.command)) {
        ADD_FAILURE() << "could not make " << r.name << " (webp, libjpeg-turbo-progs, imagemagick installed?)";
        continue;
      }
      // "[0]" picks the first frame; an animation would otherwise print a size for each one.
      const std::string size = commandOutput("identify -format '%w %h\\n' " + quote(p.path + "[0]"));
      if (std::sscanf(size.c_str(), "%d %d", &p.width, &p.height) != 2) ADD_FAILURE() << "identify: " << r.name;
      p.bytes = readText(p.path);
      out.push_back(p);
    }
    return out;
  }();
  return pictures;
}

const Picture& picture(const std::string& name) {
  for (const Picture& p : realPictures())
    if (p.name == name) return p;
  static const Picture none;
  ADD_FAILURE() << "no picture " << name;
  return none;
}

// done() is asked before the clock, so a condition that already holds returns true without running
// a frame. The limit is real time and ignores the host's steady clock.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ivn::pollFeedDownloads();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FeedTest::SetUp() {
  site();
  noSource.emplace(ivn::kFeedSourceSwitch, nullptr);
  host.root = data.path();
  ivn::setFeedHost(&host);
  ivn::feedResetForTests();
}

// The host is a member of the fixture, so the feed must let go of it before the fixture is
// destroyed.
void FeedTest::TearDown() {
  ivn::feedResetForTests();
  // Downloads released by the test are gone before the next one starts.
  ivn::cancelFeedDownloads(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ivn::setFeedHost(nullptr);
  noSource.reset();
}

std::vector<std::string> FeedTest::feedLines() const {
  std::vector<std::string> out;
  // rfind at position 0 tests for a prefix, and 7 is the length of "[feed] ".
  for (const std::string& line : log.taken())
    if (line.rfind("[feed] ", 0) == 0) out.push_back(line.substr(7));
  return out;
}

// Compares whole lines, so a line with more text at its end does not match.
bool FeedTest::logged(const std::string& feedLine) const {
  for (const std::string& line : feedLines())
    if (line == feedLine) return true;
  return false;
}


}  // namespace ivntest
