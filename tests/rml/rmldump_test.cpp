// The rmldump program as a person runs it: the tree on stdout, a summary or
// the reason on stderr, and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

struct DumpRun {
  std::string out;
  int status;
};

DumpRun RunDump(const std::string& arguments) {
  const std::string command = std::string(RMLDUMP_PROGRAM) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  DumpRun run{"", -1};
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(RmlDumpProgram, PrintsTheTreeAtTheGivenDpRatio) {
  const DumpRun run = RunDump(std::string(RML_FIXTURES) + "/page.rml --dp-ratio 2");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("body#root dir=\"ltr\" { color: #e8e2d0; font-family: LatoLatin; font-size: 28px; direction: ltr }\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  div#pbar.hidden { display: none; position: absolute; bottom: 56px; left: 10%; width: "
                         "600px; height: 8px;"),
            std::string::npos);
}

TEST(RmlDumpProgram, FailsWithAReason) {
  EXPECT_EQ(RunDump(std::string(RML_FIXTURES) + "/absent.rml").status, 1);
  EXPECT_EQ(RunDump("").status, 2);
  EXPECT_EQ(RunDump("a.rml --bogus").status, 2);
  EXPECT_EQ(RunDump("a.rml --size 12").status, 2);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The on-screen controller keyboard's document against its reference boxes at
// dp ratios 1 and 2; the ten keys of each row, 10% wide each, share one line.
TEST(RmlDumpProgram, BoxesOfTheControllerKeyboardMatchTheirReference) {
  for (const char* ratio : {"1", "2"}) {
    const DumpRun run = RunDump(std::string(RML_FIXTURES) + "/controller_keyboard.rml --boxes --dp-ratio " + ratio);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ReadFile(std::string(RML_FIXTURES) + "/controller_keyboard.boxes.dp" + ratio + ".txt")) << ratio;
    std::map<int, std::string> row_y;  // row -> the y of its keys
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      int key;
      float x, y, w, h;
      const size_t at = line.find("div#ck-");
      if (at == std::string::npos || line.find("#ck-hint") != std::string::npos) continue;
      ASSERT_EQ(std::sscanf(line.c_str() + at, "div#ck-%d.key %f %f %f %f", &key, &x, &y, &w, &h), 5) << line;
      const std::string y_text = std::to_string(y);
      auto [it, first] = row_y.emplace(key / 10, y_text);
      EXPECT_EQ(it->second, y_text) << "key " << key << " left its row at dp ratio " << ratio;
    }
    EXPECT_EQ(row_y.size(), 5u);
  }
}

}  // namespace
