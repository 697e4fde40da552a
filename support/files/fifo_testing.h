// Test code only: feeding a FIFO from a child process in pieces of chosen
// sizes, for the unit tests and the fuzz target of the line reader.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fifo_testing {

// Writes `bytes` to the pipe `fd` in pieces of the given sizes (the last
// one takes the rest), each only once the one before has been read: every
// read of the other end that asks for at least a piece takes exactly one
// (pieces up to PIPE_BUF bytes). False when the reader has gone first.
inline bool WritePieces(int fd, const std::string& bytes, const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    size_t size = k < pieces.size() ? pieces[k] : bytes.size() - at;
    size = std::min(size, bytes.size() - at);
    if (write(fd, bytes.data() + at, size) != static_cast<ssize_t>(size)) return false;
    at += size;
    int unread = 0;
    while (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) {
      pollfd end{fd, POLLOUT, 0};
      if (poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0) return false;
      sched_yield();
    }
  }
  return true;
}

// A child process that opens the FIFO `path` for writing and writes `bytes`
// to it by WritePieces. Returns the child; FedWhole waits for it.
inline pid_t FeedFifo(const std::string& path, const std::string& bytes, const std::vector<size_t>& pieces) {
  pid_t child = fork();
  if (child != 0) return child;
  int fd = open(path.c_str(), O_WRONLY);
  _exit(fd >= 0 && WritePieces(fd, bytes, pieces) ? 0 : 3);
}

// True when the feeding child wrote every byte and ended.
inline bool FedWhole(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fifo_testing
