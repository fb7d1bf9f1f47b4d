// The system log stand-in against a real datagram socket: messages arrive
// with their tag, and a logger that does not read never holds up the caller.
#include "platform/system_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class Logger {
 public:
  Logger() {
    path_ = (std::filesystem::temp_directory_path() / ("ov-syslog-" + std::to_string(getpid()))).string();
    // bind fails on a path that exists, so a socket file left by an earlier process with the same
    // id is removed first.
    unlink(path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the field leaves the zero from the initialiser at its end.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    platform::SystemLogUseSocket(path_.c_str());
  }
  ~Logger() {
    platform::SystemLogUseSocket("/dev/log");
    close(fd_);
    unlink(path_.c_str());
  }
  std::string receive() {
    char buffer[4096];
    // Waits at most two seconds, so a message that never arrives gives an empty string and not a
    // hang.
    timeval wait = {2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(SystemLog, AMessageArrivesWithItsPriorityAndProgram) {
  Logger logger;
  platform::SystemLog("[test] hello");
  std::string got = logger.receive();
  // rfind from 0 tests for a prefix only.
  EXPECT_EQ(got.rfind("<14>test_file[" + std::to_string(getpid()) + "]: ", 0), 0u) << got;
  EXPECT_EQ(got.substr(got.size() - 12), "[test] hello");
}

TEST(SystemLog, ALoggerThatDoesNotReadNeverHoldsTheCaller) {
  Logger logger;
  std::string line(500, 'x');
  // 20000 lines of 500 bytes are about 10 MB with no reader; a send that waited for room would
  // never return.
  for (int i = 0; i < 20000; ++i) platform::SystemLog(line.c_str());  // far beyond the socket's queue
  EXPECT_FALSE(logger.receive().empty());
}

}  // namespace
