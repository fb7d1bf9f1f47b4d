// The rmldump program as a person runs it: the tree on stdout, a summary or
// the reason on stderr, and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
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
}

}  // namespace
