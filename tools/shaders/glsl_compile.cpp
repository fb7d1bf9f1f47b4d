/*
 * Runs two command-line tools in turn and loads the binary that the first one leaves. CompileGlsl
 * builds each argument list, Run starts the child and waits for it, and ReadText fetches the log
 * for an error text or the module itself. Both runs share one log, truncated at each start, so an
 * error holds the output of the failing tool alone. The file names in work_dir are fixed, so calls
 * that overlap in time need separate folders.
 */
#include "tools/shaders/glsl_compile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/base/env.h"

namespace OV {

namespace {

// Runs argv with its standard output and error in log_path; the exit status, or -1.
int Run(const std::vector<std::string>& args, const std::string& log_path) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added: descriptor 1 must be the log before 2 becomes its copy.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env = EnvEntries();  // what EnvGet sees
  std::vector<char*> envp = ExecPointers(env);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal has no exit status and gives -1 too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool CompileGlsl(const GlslTools& tools, const std::string& source, const char* stage,
                 const std::vector<std::string>& defines, const std::string& include_dir,
                 const std::string& work_dir, std::vector<uint32_t>& spirv, std::string& error) {
  const std::string out = work_dir + "/module.spv", log = work_dir + "/tool.log";
  std::vector<std::string> args = {tools.glslang, "-V", "--target-env", "vulkan1.3", "-S", stage};
  for (const std::string& d : defines) args.push_back("-D" + d);
  if (!include_dir.empty()) args.push_back("-I" + include_dir);
  args.insert(args.end(), {"-o", out, source});
  // A module left by an earlier call must not pass for this one's output.
  std::remove(out.c_str());
  int status = Run(args, log);
  if (status != 0) {
    error = status < 0 ? "cannot run " + tools.glslang : ReadText(log);
    return false;
  }
  status = Run({tools.spirv_val, "--target-env", "vulkan1.3", out}, log);
  if (status != 0) {
    error = status < 0 ? "cannot run " + tools.spirv_val : "spirv-val: " + ReadText(log);
    return false;
  }
  const std::string bytes = ReadText(out);
  std::remove(out.c_str());
  std::remove(log.c_str());
  // SPIR-V is a stream of 32-bit words, so 4098 bytes would be a cut module.
  if (bytes.empty() || bytes.size() % 4) {
    error = "the compiler wrote no whole SPIR-V module";
    return false;
  }
  spirv.resize(bytes.size() / 4);
  std::memcpy(spirv.data(), bytes.data(), bytes.size());
  return true;
}

}  // namespace OV
