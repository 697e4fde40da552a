// The one layer through which the runtime reaches the host: every open,
// read, write, seek, close, rename, link, unlink, stat, truncate, mode and
// owner change, lock, space reservation, directory read and terminal call
// of the file service, and every write, poll, terminal setting, size and
// process-group question, signal disposition and mask of the console and
// the runtime, and the look at the processors the run may use, goes through
// here. Only a signal handler calls the host directly: it may interrupt any
// call of this layer, and the fault-injection build's bookkeeping is not
// safe to enter from a handler.
//
// Each function is the POSIX call of the same meaning: it returns what that
// call returns and leaves errno as it does. Every call first passes
// AdmitHostCall with its kind, the single place where a test build can make
// a chosen call fail (support/host/host_faults.h); in the program nothing is added.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string>

// The kinds of host call, in the order they are numbered.
enum class HostCall {
  Open,
  Read,
  Write,
  Seek,
  Close,
  Rename,
  Link,
  Unlink,
  Stat,
  LinkStat,
  FileStat,
  Truncate,
  ChangeMode,
  OpenDirectory,
  ReadDirectory,
  CloseDirectory,
  IsTerminal,
  GetTerminal,
  SetTerminal,
  SetFlags,
  CurrentDirectory,
  Reserve,
  GiveBack,
  PipeSize,
  BytesWaiting,
  Lock,
  ChangeOwner,
  RenameOver,
  RecordLock,
  Unlock,
  Clock,
  Pause,
  Poll,
  WindowSize,
  Foreground,
  TerminalSession,
  SignalAction,
  SignalMask,
  FlushInput,
  Duplicate,
  ProcessorAffinity,
};

// A handle that would be one of the standard descriptors 0-2 (only when
// one of them is closed) is moved above them, so that no file of the run
// ever takes standard input, output or error.
int HostOpen(const char* path, int flags, mode_t mode = 0);
ssize_t HostRead(int fd, void* buffer, size_t count);
ssize_t HostWrite(int fd, const void* buffer, size_t count);
off_t HostSeek(int fd, off_t offset, int whence);
int HostClose(int fd);

// Renames without ever replacing: fails with EEXIST when `to` exists, and
// with EINVAL or ENOSYS when the file system cannot promise that.
int HostRenameNoReplace(const char* from, const char* to);
// Renames, replacing `to` when it exists (rename).
int HostRenameOver(const char* from, const char* to);
int HostLink(const char* from, const char* to);
int HostUnlink(const char* path);

int HostStat(const char* path, struct stat* info);
int HostLinkStat(const char* path, struct stat* info);  // lstat
int HostFileStat(int fd, struct stat* info);
int HostTruncate(int fd, off_t length);
int HostChangeMode(int fd, mode_t mode);                // fchmod
int HostChangeOwner(int fd, uid_t owner, gid_t group);  // fchown

// The advisory locks a run takes of an open file: flock's exclusive lock of
// the whole file, and a record lock over all of it (fcntl, of the open file
// itself, F_OFD_SETLK), to write (the handle open for writing) or to read.
enum class HostLockKind { Whole, RecordWrite, RecordRead };

// Takes lock `kind` of the open file `fd`; it is held until HostUnlock or
// until the handle is closed. With `waitMilliseconds` 0 the lock is only
// tried: -1 with EWOULDBLOCK when another open file holds it. Above 0 the
// call waits at most that long for it (then -1 with EWOULDBLOCK); below 0,
// as long as it takes. A signal caught meanwhile does not end the wait.
int HostLock(int fd, HostLockKind kind, int waitMilliseconds);
int HostUnlock(int fd, HostLockKind kind);

// Milliseconds of a clock that only goes forward (CLOCK_MONOTONIC).
long long HostClockMilliseconds();
// Sleeps `milliseconds`.
void HostPause(int milliseconds);

// Disk space for [offset, offset + length) of the file without changing
// its size (fallocate with FALLOC_FL_KEEP_SIZE); -1 with EOPNOTSUPP where
// the host has no such call.
int HostReserve(int fd, off_t offset, off_t length);
// Gives back the space reserved behind the end of the file: ftruncate to
// its own size, as fstat reads it.
int HostGiveBack(int fd);

DIR* HostOpenDirectory(const char* path);
// The next entry, or nullptr at the end (errno 0) or on a failure (errno set).
struct dirent* HostReadDirectory(DIR* directory);
int HostCloseDirectory(DIR* directory);

// isatty: 1 for a terminal, 0 otherwise (errno set).
int HostIsTerminal(int fd);
int HostGetTerminal(int fd, struct termios* settings);
int HostSetTerminal(int fd, const struct termios* settings);
// fcntl(F_SETFL).
int HostSetFlags(int fd, int flags);
// fcntl(F_DUPFD_CLOEXEC) above the standard descriptors: a second handle
// of the same open file (the same offset), closed on exec.
int HostDuplicate(int fd);
// fcntl(F_SETPIPE_SZ): the pipe's buffer made `size` bytes or more.
int HostSetPipeSize(int fd, int size);
// ioctl(FIONREAD): the bytes a read of `fd` finds at once, or -1 (errno set).
int HostBytesWaiting(int fd);

// The processors this process may run on (sched_getaffinity).
int HostProcessorAffinity(cpu_set_t* processors);

// getcwd into `path`; -1 with errno on a failure.
int HostCurrentDirectory(std::string& path);

// poll, once: an interruption returns -1 with EINTR. With no descriptors
// it is a pause of `timeoutMilliseconds`.
int HostPoll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds);
// ioctl(TIOCGWINSZ): the terminal's rows and columns.
int HostWindowSize(int fd, struct winsize* size);
// Whether this process's group is the foreground of terminal `fd`
// (tcgetpgrp against getpgrp): 1 or 0, or -1 with errno on a failure.
int HostInForeground(int fd);
// tcgetsid: the session of terminal `fd`, or -1.
pid_t HostTerminalSession(int fd);
int HostSignalAction(int number, const struct sigaction* action, struct sigaction* previous);
// sigprocmask.
int HostSignalMask(int how, const sigset_t* set, sigset_t* previous);
// tcflush(TCIFLUSH): what was typed and not yet read is discarded.
int HostFlushInput(int fd);

// Marks the host calls made while it lives as those of `part` ("console",
// "runtime") in the fault-injection build's record, where they would
// otherwise carry the last file-service operation noted; that one is
// noted again when it goes. In the program it is nothing.
struct HostCallsOf {
#ifdef PARELINE_FAULT_INJECTION
  explicit HostCallsOf(const char* part);
  ~HostCallsOf();
  const char* operation;
  int number;
#else
  explicit HostCallsOf(const char*) {}
#endif
  HostCallsOf(const HostCallsOf&) = delete;
  HostCallsOf& operator=(const HostCallsOf&) = delete;
};

// Names the file-service operation under way and its file number (0 for
// none). The fault-injection build keeps it for its record of the call it
// makes fail; in the program it is nothing.
#ifdef PARELINE_FAULT_INJECTION
void NoteFileOperation(const char* operation, int number);
#else
inline void NoteFileOperation(const char*, int) {}
#endif
