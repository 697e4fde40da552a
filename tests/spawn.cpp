/*
 * Forks and executes the program with hand-placed descriptors 0, 1 and 2, then collects its output
 * and ending. Spawn returns in the parent without waiting, so a test can work the pipes meanwhile;
 * Wait later reaps the pid. ReadAll ends on a pipe only when every write end is closed, the test's
 * own included.
 */
#include "tests/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace e2e {

pid_t Spawn(const std::filesystem::path& dir, const std::vector<std::string>& args, int in, int out, int err,
            unsigned alarmSeconds) {
  std::vector<std::string> argText = {PARELINE_BINARY};
  argText.insert(argText.end(), args.begin(), args.end());
  // These pointers borrow argText's buffers, so argText must stay unchanged until execve.
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "TZ=UTC"};
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  // Each wanted descriptor is first held above the standard ones, so that
  // putting one in place never closes another still to be placed.
  const int wanted[3] = {in, out, err};
  int held[3];
  for (int fd = 0; fd < 3; ++fd) {
    held[fd] = -1;
    // With in = 1 and out = 0, the copies land at 10 or above, so filling 0 cannot lose out.
    if (wanted[fd] >= 0) held[fd] = fcntl(wanted[fd], F_DUPFD, 10);
    if (wanted[fd] == kNull) {
      int null = open("/dev/null", O_RDWR);
      held[fd] = fcntl(null, F_DUPFD, 10);
      close(null);
    }
    // _exit skips the test process's inherited exit handlers and stdio buffers.
    if (wanted[fd] != kClosed && held[fd] < 0) _exit(126);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (held[fd] >= 0) {
      dup2(held[fd], fd);
      close(held[fd]);
    } else {
      close(fd);
    }
  }
  if (chdir(dir.c_str()) != 0) _exit(127);
  // A pending alarm survives execve; if SIGALRM (14) kills the program, Wait returns 142.
  alarm(alarmSeconds);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string ReadAll(int fd) {
  std::string bytes;
  char piece[65536];
  for (;;) {
    ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the loop like end of file, keeping the bytes gathered.
    if (got <= 0) break;
    bytes.append(piece, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace e2e
