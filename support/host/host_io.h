// The one layer through which the file service reaches the host: every
// open, read, write, seek, close, rename, link, unlink, stat, truncate,
// mode and owner change, lock, space reservation, directory read and
// terminal call of the service goes through here.
//
// Each function is the POSIX call of the same meaning: it returns what that
// call returns and leaves errno as it does. Every call first passes
// AdmitHostCall with its kind, the single place where a test build can make
// a chosen call fail (support/host/host_faults.h); in the program nothing is added.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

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
  Duplicate,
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

// Takes the exclusive advisory lock of the open file (flock), waiting while
// another open file holds it; it is held until the handle is closed.
int HostLock(int fd);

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

// getcwd into `path`; -1 with errno on a failure.
int HostCurrentDirectory(std::string& path);

// Names the file-service operation under way and its file number (0 for
// none). The fault-injection build keeps it for its record of the call it
// makes fail; in the program it is nothing.
#ifdef PARELINE_FAULT_INJECTION
void NoteFileOperation(const char* operation, int number);
#else
inline void NoteFileOperation(const char*, int) {}
#endif
