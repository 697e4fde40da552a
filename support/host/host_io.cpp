#include "support/host/host_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#ifdef PARELINE_FAULT_INJECTION
#include "support/host/host_faults.h"
#else
namespace {

// Every host call passes here first, with the path or handle it concerns.
// Returns false when the call is to fail at once with errno set; a write may
// also be told to take fewer bytes. The program admits every call whole; a
// fault-injection build numbers the calls and fails the planned one.
inline bool AdmitHostCall(HostCall, const char*) { return true; }
inline bool AdmitHostCall(HostCall, int) { return true; }
inline bool AdmitHostCall(HostCall, DIR*) { return true; }
inline bool AdmitHostWrite(int, size_t&) { return true; }

}  // namespace
#endif

int HostOpen(const char* path, int flags, mode_t mode) {
  if (!AdmitHostCall(HostCall::Open, path)) return -1;
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    int moved = fcntl(fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

ssize_t HostRead(int fd, void* buffer, size_t count) {
  if (!AdmitHostCall(HostCall::Read, fd)) return -1;
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t HostWrite(int fd, const void* buffer, size_t count) {
  if (!AdmitHostWrite(fd, count)) return -1;
  ssize_t n;
  do {
    n = write(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

off_t HostSeek(int fd, off_t offset, int whence) {
  if (!AdmitHostCall(HostCall::Seek, fd)) return -1;
  return lseek(fd, offset, whence);
}

int HostClose(int fd) {
  if (!AdmitHostCall(HostCall::Close, fd)) {
    // The handle is given back all the same, as close does on most failures.
    close(fd);
    return -1;
  }
  return close(fd);
}

int HostRenameNoReplace(const char* from, const char* to) {
  if (!AdmitHostCall(HostCall::Rename, from)) return -1;
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int HostRenameOver(const char* from, const char* to) {
  if (!AdmitHostCall(HostCall::RenameOver, from)) return -1;
  return rename(from, to);
}

int HostLink(const char* from, const char* to) {
  if (!AdmitHostCall(HostCall::Link, from)) return -1;
  return link(from, to);
}

int HostUnlink(const char* path) {
  if (!AdmitHostCall(HostCall::Unlink, path)) return -1;
  return unlink(path);
}

int HostStat(const char* path, struct stat* info) {
  if (!AdmitHostCall(HostCall::Stat, path)) return -1;
  return stat(path, info);
}

int HostLinkStat(const char* path, struct stat* info) {
  if (!AdmitHostCall(HostCall::LinkStat, path)) return -1;
  return lstat(path, info);
}

int HostFileStat(int fd, struct stat* info) {
  if (!AdmitHostCall(HostCall::FileStat, fd)) return -1;
  return fstat(fd, info);
}

int HostTruncate(int fd, off_t length) {
  if (!AdmitHostCall(HostCall::Truncate, fd)) return -1;
  int result;
  do {
    result = ftruncate(fd, length);
  } while (result < 0 && errno == EINTR);
  return result;
}

int HostReserve(int fd, off_t offset, off_t length) {
  if (!AdmitHostCall(HostCall::Reserve, fd)) return -1;
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  int result;
  do {
    result = fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
  } while (result < 0 && errno == EINTR);
  return result;
#else
  (void)fd;
  (void)offset;
  (void)length;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int HostGiveBack(int fd) {
  if (!AdmitHostCall(HostCall::GiveBack, fd)) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  int result;
  do {
    result = ftruncate(fd, info.st_size);
  } while (result < 0 && errno == EINTR);
  return result;
}

int HostChangeMode(int fd, mode_t mode) {
  if (!AdmitHostCall(HostCall::ChangeMode, fd)) return -1;
  return fchmod(fd, mode);
}

int HostChangeOwner(int fd, uid_t owner, gid_t group) {
  if (!AdmitHostCall(HostCall::ChangeOwner, fd)) return -1;
  return fchown(fd, owner, group);
}

int HostLock(int fd) {
  if (!AdmitHostCall(HostCall::Lock, fd)) return -1;
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result < 0 && errno == EINTR);
  return result;
}

DIR* HostOpenDirectory(const char* path) {
  if (!AdmitHostCall(HostCall::OpenDirectory, path)) return nullptr;
  return opendir(path);
}

struct dirent* HostReadDirectory(DIR* directory) {
  if (!AdmitHostCall(HostCall::ReadDirectory, directory)) return nullptr;
  errno = 0;
  return readdir(directory);
}

int HostCloseDirectory(DIR* directory) {
  if (!AdmitHostCall(HostCall::CloseDirectory, directory)) {
    closedir(directory);
    return -1;
  }
  return closedir(directory);
}

int HostIsTerminal(int fd) {
  if (!AdmitHostCall(HostCall::IsTerminal, fd)) return 0;
  return isatty(fd);
}

int HostGetTerminal(int fd, struct termios* settings) {
  if (!AdmitHostCall(HostCall::GetTerminal, fd)) return -1;
  return tcgetattr(fd, settings);
}

int HostSetTerminal(int fd, const struct termios* settings) {
  if (!AdmitHostCall(HostCall::SetTerminal, fd)) return -1;
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, settings);
  } while (result < 0 && errno == EINTR);
  return result;
}

int HostSetFlags(int fd, int flags) {
  if (!AdmitHostCall(HostCall::SetFlags, fd)) return -1;
  return fcntl(fd, F_SETFL, flags);
}

int HostDuplicate(int fd) {
  if (!AdmitHostCall(HostCall::Duplicate, fd)) return -1;
  return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

int HostSetPipeSize(int fd, int size) {
  if (!AdmitHostCall(HostCall::PipeSize, fd)) return -1;
  return fcntl(fd, F_SETPIPE_SZ, size);
}

int HostBytesWaiting(int fd) {
  if (!AdmitHostCall(HostCall::BytesWaiting, fd)) return -1;
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

int HostCurrentDirectory(std::string& path) {
  if (!AdmitHostCall(HostCall::CurrentDirectory, ".")) return -1;
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      path.assign(buffer.data());
      return 0;
    }
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return -1;
    buffer.resize(buffer.size() * 2);
  }
}

int HostPoll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  if (!AdmitHostCall(HostCall::Poll, count > 0 ? fds[0].fd : -1)) return -1;
  return poll(fds, count, timeoutMilliseconds);
}

int HostWindowSize(int fd, struct winsize* size) {
  if (!AdmitHostCall(HostCall::WindowSize, fd)) return -1;
  return ioctl(fd, TIOCGWINSZ, size);
}

int HostInForeground(int fd) {
  if (!AdmitHostCall(HostCall::Foreground, fd)) return -1;
  pid_t group = tcgetpgrp(fd);
  if (group < 0) return -1;
  return group == getpgrp() ? 1 : 0;
}

pid_t HostTerminalSession(int fd) {
  if (!AdmitHostCall(HostCall::TerminalSession, fd)) return -1;
  return tcgetsid(fd);
}

int HostSignalAction(int number, const struct sigaction* action, struct sigaction* previous) {
  if (!AdmitHostCall(HostCall::SignalAction, "-")) return -1;
  return sigaction(number, action, previous);
}

int HostSignalMask(int how, const sigset_t* set, sigset_t* previous) {
  if (!AdmitHostCall(HostCall::SignalMask, "-")) return -1;
  return sigprocmask(how, set, previous);
}

int HostFlushInput(int fd) {
  if (!AdmitHostCall(HostCall::FlushInput, fd)) return -1;
  return tcflush(fd, TCIFLUSH);
}
