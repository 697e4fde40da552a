/*
 * Wraps the host's POSIX calls one by one. A wrapper first passes admission; when that refuses, it
 * returns its failure value and leaves the call unmade, though the two close wrappers still
 * release what they were given. Reads, writes, opens, truncations and a few others repeat after
 * EINTR, while the rest hand an interruption to the caller. Bounded lock waits share one
 * process-wide timer, which HostLock arms before it blocks in LockOnce and disarms on the way out.
 */
#include "support/host/host_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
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

// With descriptor 1 closed, open returns 1; the duplicate is then made at 3 or above and 1 is
// closed again. The move happens after the open has succeeded, so a failed duplication also makes
// the whole call return -1.
int HostOpen(const char* path, int flags, mode_t mode) {
  if (!AdmitHostCall(HostCall::Open, path)) return -1;
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // A duplicate does not inherit close-on-exec, so the command has to ask for it again when the
    // caller's flags did.
    int moved = fcntl(fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    // close may change errno, and when fcntl failed the caller needs fcntl's reason.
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

// The count is this function's own copy, so admission can lower it unseen by the caller. A short
// write is returned as it is; the caller has to send the remaining bytes itself.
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

// Unlike the read and write loops, close is not repeated on EINTR: Linux has released the
// descriptor by then, and a second close could hit a file opened since under the same number.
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
    // Repeating the whole range after an interruption does no harm, since space already allocated
    // stays allocated.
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

// Two host calls pass under one admission. The size read is the size set, so the file must not
// grow between the two calls, or the growth would be cut off.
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

namespace {

// The handler must exist although it is empty: a real-time signal's default action ends the
// process, and an ignored signal would not interrupt the lock call.
extern "C" void OnLockTimer(int) {}

// The timer whose signal ends a lock call that waits with a bound: first at
// the bound, then every few milliseconds, so that a signal that came just
// before the call began waiting is followed by another. Its handler does
// nothing; the call fails with EINTR and the bound is looked at.
timer_t lockTimer;
// Set only after both the handler and the timer are in place, so a failed setup is tried again at
// the next bounded wait. Once made, the timer is kept and rearmed.
bool lockTimerMade = false;
constexpr long kLockTimerRepeat = 5'000'000;  // nanoseconds

// Needs a positive time, because an initial value of zero would disarm the timer. 2500 becomes 2 s
// and 500,000,000 ns, as the nanosecond field must stay below one second.
bool ArmLockTimer(int milliseconds) {
  if (!lockTimerMade) {
    struct sigaction action {};
    action.sa_handler = OnLockTimer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the lock call returns
    if (sigaction(SIGRTMIN, &action, nullptr) != 0) return false;
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_MONOTONIC, &event, &lockTimer) != 0) return false;
    lockTimerMade = true;
  }
  struct itimerspec when {};
  when.it_value.tv_sec = milliseconds / 1000;
  when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
  when.it_interval.tv_nsec = kLockTimerRepeat;
  return timer_settime(lockTimer, 0, &when, nullptr) == 0;
}

// A zero initial value stops the timer. Left running, it would go on interrupting later host calls
// every 5 ms.
void DisarmLockTimer() {
  struct itimerspec never {};
  timer_settime(lockTimer, 0, &never, nullptr);
}

// One lock call; a lock another open file holds is EWOULDBLOCK whatever the
// call reports it as.
int LockOnce(int fd, HostLockKind kind, bool wait) {
  int result;
  if (kind == HostLockKind::Whole) {
    result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } else {
    // The zeroed structure matters: the F_OFD commands require l_pid to be 0.
    struct flock range {};
    range.l_type = kind == HostLockKind::RecordWrite ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however long the file grows
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  }
  // Only a try is translated. A waiting call keeps its errno, since HostLock has to recognise
  // EINTR.
  if (result < 0 && !wait && (errno == EAGAIN || errno == EACCES)) errno = EWOULDBLOCK;
  return result;
}

// 12 s and 345,678,901 ns give 12345. It does not pass admission, so the readings HostLock takes
// are not counted as host calls.
long long ClockNow() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

// The request is admitted once, however many times LockOnce is then called.
int HostLock(int fd, HostLockKind kind, int waitMilliseconds) {
  if (!AdmitHostCall(kind == HostLockKind::Whole ? HostCall::Lock : HostCall::RecordLock, fd)) return -1;
  if (waitMilliseconds == 0) return LockOnce(fd, kind, false);
  int result;
  if (waitMilliseconds < 0) {
    do {
      result = LockOnce(fd, kind, true);
    } while (result < 0 && errno == EINTR);
    return result;
  }
  // Taken before the timer is armed, so the first expiry already meets the bound: at 1000.7 ms
  // with a wait of 50, the clock reads 1000 and the bound is 1050, while the timer fires no
  // earlier than 1050.7.
  long long until = ClockNow() + waitMilliseconds;
  // Without a timer the lock can only be tried.
  if (!ArmLockTimer(waitMilliseconds)) return LockOnce(fd, kind, false);
  for (;;) {
    result = LockOnce(fd, kind, true);
    // Any failure but an interruption ends the wait at once with its own errno.
    if (result == 0 || errno != EINTR) break;
    if (ClockNow() >= until) {
      errno = EWOULDBLOCK;
      break;
    }
  }
  // Disarming makes a system call that may change errno, which still has to tell the caller how
  // the lock attempt ended.
  int saved = errno;
  DisarmLockTimer();
  errno = saved;
  return result;
}

// The kind must match the one locked, as flock and record locks are released by different calls.
// The length stays 0 from the initialiser, covering the same whole range LockOnce locks.
int HostUnlock(int fd, HostLockKind kind) {
  if (!AdmitHostCall(HostCall::Unlock, fd)) return -1;
  if (kind == HostLockKind::Whole) return flock(fd, LOCK_UN);
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &range);
}

long long HostClockMilliseconds() {
  if (!AdmitHostCall(HostCall::Clock, "clock")) return 0;
  return ClockNow();
}

void HostPause(int milliseconds) {
  if (!AdmitHostCall(HostCall::Pause, "pause")) return;
  struct timespec rest {};
  rest.tv_sec = milliseconds / 1000;
  rest.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
  // nanosleep writes the time left back into its argument, so an interrupted pause resumes with
  // the remainder instead of starting over. Other failures end it.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

DIR* HostOpenDirectory(const char* path) {
  if (!AdmitHostCall(HostCall::OpenDirectory, path)) return nullptr;
  return opendir(path);
}

struct dirent* HostReadDirectory(DIR* directory) {
  if (!AdmitHostCall(HostCall::ReadDirectory, directory)) return nullptr;
  // readdir returns nullptr both at the end and on failure, and leaves errno alone at the end;
  // without this reset an older error would look like a failed read.
  errno = 0;
  return readdir(directory);
}

// The stream is released even when admission refuses, so the caller must not use or close it again
// after a -1.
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

// Replaces the file status flags as a set, so the caller must include those it wants kept.
int HostSetFlags(int fd, int flags) {
  if (!AdmitHostCall(HostCall::SetFlags, fd)) return -1;
  return fcntl(fd, F_SETFL, flags);
}

int HostDuplicate(int fd) {
  if (!AdmitHostCall(HostCall::Duplicate, fd)) return -1;
  return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// On success this returns the size the kernel actually set, not 0.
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
    // The buffer doubles from 4096 up to 1,048,576 bytes; if that is still too small, ERANGE goes
    // to the caller. `path` is left untouched on failure.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return -1;
    buffer.resize(buffer.size() * 2);
  }
}

int HostPoll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  // Admission takes a single handle, so the first descriptor stands for the set; with a count of 0
  // the array is not read.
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

int HostProcessorAffinity(cpu_set_t* processors) {
  // The cast picks the path overload; a bare nullptr would fit the DIR* one equally well and not
  // compile.
  if (!AdmitHostCall(HostCall::ProcessorAffinity, static_cast<const char*>(nullptr))) return -1;
  return sched_getaffinity(0, sizeof(cpu_set_t), processors);
}
