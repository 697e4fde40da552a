// Watching a process of the tests through /proc: the system call it is
// blocked in, whether it has ended, and how much it has read and written,
// so that a test waits on what the process does rather than on the clock.
// For the end-to-end tests and the unit tests that start processes of
// their own. Test code only.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace e2e {

// True when the process `pid` is blocked in the system call `number`
// (SYS_write, SYS_openat, ...), as /proc/PID/syscall shows it.
inline bool InSystemCall(pid_t pid, long number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return false;
  return first == std::to_string(number);
}

// True once the process `pid` has ended. A child of this process is left a
// zombie, not reaped, so that its /proc entry stays; another one has ended
// once /proc shows it a zombie or no more.
inline bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  size_t name = stat.rfind(')');  // the state follows the name in parentheses
  return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

// Waits until the process is blocked in one of `numbers`, or has ended
// (then false; it is not reaped).
inline bool WaitForSystemCall(pid_t pid, const std::vector<long>& numbers) {
  for (;;) {
    for (long number : numbers) {
      if (InSystemCall(pid, number)) return true;
    }
    if (HasEnded(pid)) return false;  // it will never get there
    usleep(1000);
  }
}

// What a process has read and written so far (/proc/PID/io, also for a
// child that has ended and is not reaped yet): the bytes through its read
// and write calls, and the number of those calls; -1 each when it cannot be
// read.
struct ProcessIo {
  long long readBytes = -1;
  long long writtenBytes = -1;
  long long reads = -1;
  long long writes = -1;
};

inline ProcessIo IoOf(pid_t pid) {
  ProcessIo io;
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") io.readBytes = value;
    if (key == "wchar:") io.writtenBytes = value;
    if (key == "syscr:") io.reads = value;
    if (key == "syscw:") io.writes = value;
  }
  return io;
}

}  // namespace e2e
