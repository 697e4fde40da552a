// The lock helper (tests/programs/lock_holder.cpp) holding a file's lock,
// as the user nobody when the test runs as root, until it is let go: for
// the end-to-end tests of files another process holds. Test code only.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace e2e {

class Holder {
 public:
  // Starts it; true once it holds the lock.
  bool Hold(const std::string& mode, const std::filesystem::path& file) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(LOCK_HOLDER_PROGRAM, LOCK_HOLDER_PROGRAM, mode.c_str(), file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    char said[5] = {};
    size_t got = 0;
    while (got < sizeof said) {
      ssize_t n = read(out[0], said + got, sizeof said - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(out[0]);
    return got == sizeof said && std::string(said, sizeof said) == "held\n";
  }
  pid_t Pid() const { return pid_; }
  // Lets go: its standard input ends, and it ends.
  void LetGo() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~Holder() { LetGo(); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace e2e
