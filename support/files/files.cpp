// The numbered files: opening (disk files and devices), closing, and the two
// operations on names, DeleteFiles and RenameFile.
#include "support/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/base/errors.h"
#include "support/console/console.h"
#include "support/files/devices.h"
#include "support/files/dos_names.h"
#include "support/files/file_errors.h"
#include "support/files/file_locks.h"
#include "support/files/file_records.h"
#include "support/files/wildcards.h"
#include "support/host/host_io.h"

namespace {

// Append looks for an end-of-data byte only among the last bytes of a file.
constexpr off_t kAppendWindow = 128;

// No write bit at all: the file service refuses to write or delete it,
// whatever the privilege of the process.
bool ReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

FileOperation OpenOperation(FileMode mode) {
  switch (mode) {
    case FileMode::Input: return FileOperation::OpenInput;
    case FileMode::Output: return FileOperation::OpenOutput;
    case FileMode::Append: return FileOperation::OpenAppend;
  }
  return FileOperation::OpenInput;
}

// Looks `name` up on the host for `operation`: a host failure other than the
// name's absence fails the operation with its number.
HostPath Locate(const DosName& name, FileOperation operation) {
  HostPath where = FindHostPath(name);
  if (where.failure != 0) RaiseFileError(operation, where.failure);
  return where;
}

FileIdentity Identify(const HostPath& where, FileOperation operation) {
  FileIdentity identity = IdentityOf(where);
  if (identity.failure != 0) RaiseFileError(operation, identity.failure);
  return identity;
}

// A file open under any number that is the file `identity` reaches: a disk
// file, or a stream found by host name (a FIFO reached twice would feed the
// run its own output). Device words and terminals take no part.
bool IsOpen(const FileIdentity& identity) {
  if (!identity.exists) return false;
  for (int number = 1; number <= 255; ++number) {
    const FileRecord* file = FindRecord(number);
    if (file != nullptr && (file->kind == FileKind::Disk || file->identified) && file->hostDevice == identity.device &&
        file->hostInode == identity.inode) {
      return true;
    }
  }
  return false;
}

// Closes a handle opened for a record that could not be set up.
[[noreturn]] void Abandon(int handle, uint16_t error) {
  HostClose(handle);
  RaiseError(error);
}

// Switches a terminal's transfer for a stream record; kDeviceIOError when
// refused. A terminal already switched under another number keeps the settings
// it had before, to be given back when its last number is closed.
void SwitchTerminal(FileRecord& file, DeviceWord word, TextView parameters) {
  if (HostIsTerminal(file.handle) != 1) return;
  struct stat info;
  struct termios settings;
  bool done = HostFileStat(file.handle, &info) == 0 && HostGetTerminal(file.handle, &settings) == 0;
  if (done) {
    file.terminal = info.st_rdev;
    file.savedTerminal = settings;
    for (int other = 1; other <= 255; ++other) {
      const FileRecord* sharing = FindRecord(other);
      if (sharing != nullptr && sharing != &file && sharing->terminalChanged && sharing->terminal == file.terminal) {
        file.savedTerminal = sharing->savedTerminal;
      }
    }
    if (word == DeviceWord::Keyboard && ConsoleTerminalIs(file.handle)) {
      MakeKeyboardEchoEntry(settings);  // echoed by the program, through the console
    } else if (word == DeviceWord::Keyboard) {
      MakeKeyboardLineEntry(settings);
    } else {
      MakeRawTransfer(settings);
      if (IsSerialPort(word)) ApplySerialParameters(settings, ParseSerialParameters(parameters));
    }
    done = HostSetTerminal(file.handle, &settings) == 0;
  }
  if (!done) {
    // Refused: the record goes again and the number stays free.
    ReleaseRecord(file);
    RaiseError(kDeviceIOError);
  }
  file.terminalChanged = true;
  NoteTerminalChange(file.handle, file.savedTerminal, settings);
}

// Sets up the record of a stream: a character device reached by a device
// word or by path. Append is recorded as output.
void OpenStream(int handle, bool ownsHandle, int number, FileMode mode, FileKind kind, DeviceWord word,
                TextView parameters, bool printer = false) {
  if (mode == FileMode::Append) mode = FileMode::Output;
  printer = printer || word == DeviceWord::Lpt1 || word == DeviceWord::Lpt2 || word == DeviceWord::Lpt3;
  bool byWord = word != DeviceWord::None && word != DeviceWord::Keyboard;
  StreamTransfer transfer = ChooseStreamTransfer(handle, mode, kind, byWord || printer);
  FileRecord* file = NewRecord(number, mode, kind, transfer.capacity, transfer.piece);
  if (file == nullptr) {
    if (ownsHandle) HostClose(handle);
    RaiseError(kOutOfMemory);
  }
  file->eachLine = transfer.eachLine;
  file->givesBack = transfer.givesBack;
  file->handle = handle;
  file->ownsHandle = ownsHandle;
  file->device = word;
  file->printer = printer;
  SwitchTerminal(*file, word, parameters);
}

void OpenDevice(DeviceWord word, TextView parameters, int number, FileMode mode) {
  if (uint16_t error = DeviceModeError(word, mode)) RaiseError(error);
  if (word == DeviceWord::Screen || word == DeviceWord::Console) {
    FileRecord* file = NewRecord(number, FileMode::Output, FileKind::Screen, 0, 0);
    if (file == nullptr) RaiseError(kOutOfMemory);
    file->device = word;
    return;
  }
  if (word == DeviceWord::Keyboard) {
    OpenStream(STDIN_FILENO, false, number, mode, FileKind::Keyboard, word, parameters);
    return;
  }
  if (IsSerialPort(word)) {
    for (int other = 1; other <= 255; ++other) {
      const FileRecord* file = FindRecord(other);
      if (file != nullptr && file->device == word) RaiseError(kFileAlreadyOpen);
    }
  }
  int access = mode == FileMode::Input ? O_RDONLY : (mode == FileMode::Output ? O_WRONLY : O_RDWR);
  // Opened without waiting for a carrier; reads and writes then wait as usual.
  int handle = HostOpen(DeviceHostPath(word), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) RaiseFileError(FileOperation::OpenDevice, errno);
  if (HostSetFlags(handle, 0) != 0) {
    int saved = errno;
    Abandon(handle, FileErrorNumber(FileOperation::OpenDevice, saved));
  }
  OpenStream(handle, true, number, mode, FileKind::Device, word, parameters);
}

// Finds where an append starts: the first end-of-data byte among the last
// 128 bytes, else the end. Returns false with errno on a failure.
bool PlaceAppend(FileRecord& file, off_t length) {
  if (length == 0) return true;
  off_t from = length > kAppendWindow ? length - kAppendWindow : 0;
  char tail[kAppendWindow];
  size_t want = static_cast<size_t>(length - from);
  if (HostSeek(file.handle, from, SEEK_SET) < 0) return false;
  size_t got = 0;
  while (got < want) {
    ssize_t count = HostRead(file.handle, tail + got, want - got);
    if (count < 0) return false;
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  const void* mark = std::memchr(tail, kEndOfData, got);
  off_t start = mark == nullptr ? length : from + (static_cast<const char*>(mark) - tail);
  if (HostSeek(file.handle, start, SEEK_SET) < 0) return false;
  // Old bytes behind the end-of-data byte are cut before the first new
  // byte is written; the mark itself stays until that byte replaces it.
  if (start + 1 < length) file.appendStart = start;
  file.written = start;
  return true;
}

// What became of an append's hold.
enum class AppendHold { Held, Moved, Refused };

// Holds the file open on `handle` for this run alone until it is closed: runs
// that append to one file at once then add their records whole, one run after
// the other. Waits while another process holds it, unless the run holds another
// file (support/files/file_locks.h): then the hold is only tried, and a refusal
// is Refused. Waiting past the run's bound is kPermissionDenied. The end of the
// file is looked at only once it is held, so `info` is read again; Moved when
// `path` no longer reaches the file by then.
AppendHold HoldForAppend(int handle, const char* path, TextView name, FileOperation operation, struct stat& info) {
  bool mayWait = !RunHoldsAFile();
  if (int error = HoldFile(handle, name, true, mayWait)) {
    if (error == EWOULDBLOCK && !mayWait) return AppendHold::Refused;
    Abandon(handle, FileErrorNumber(operation, error));
  }
  struct stat now;
  if (HostStat(path, &now) != 0) {
    if (LeadsNowhere(errno)) return AppendHold::Moved;
    Abandon(handle, FileErrorNumber(operation, errno));
  }
  if (now.st_dev != info.st_dev || now.st_ino != info.st_ino) return AppendHold::Moved;
  info = now;
  return AppendHold::Held;
}

// Opens a disk file; `permissions`, when not negative, are the nine
// permission bits the file gets (from its creation on, when it is created).
// An append whose hold is refused (see HoldForAppend) sets `refused` and
// returns with the number free; without `refused` that is kPermissionDenied.
// A FIFO (`identity`, as the name was found) is opened for writing only,
// in append mode too: a run that could read its own pipe would never see
// the reader leave. Opening it waits for a reader, as a shell redirection
// does, unless its reader has left this run already: then it is not waited
// for again, and without a reader the open fails at once with kDeviceIOError.
void OpenDiskFile(const HostPath& where, TextView name, int number, FileMode mode, int permissions,
                  const FileIdentity& identity, bool* refused = nullptr) {
  FileOperation operation = OpenOperation(mode);
  if (!where.directoryFound) RaiseFileError(operation, ENOENT, true);
  if (where.isRoot) RaiseFileError(operation, EISDIR);
  const bool fifo = identity.exists && S_ISFIFO(identity.type);
  int access = mode == FileMode::Input ? O_RDONLY : (mode == FileMode::Output || fifo ? O_WRONLY : O_RDWR);
  const bool noWait = fifo && mode != FileMode::Input && ReaderLeft(identity.device, identity.inode);
  const char* path = where.path.c_str();
  int handle;
  bool created;
  struct stat info;
  for (;;) {
    int flags = access | O_NOCTTY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0);
    handle = HostOpen(path, flags);
    if (handle < 0 && noWait && errno == ENXIO) RaiseError(kDeviceIOError);
    if (handle >= 0 && noWait && HostSetFlags(handle, 0) != 0) {
      int saved = errno;
      Abandon(handle, FileErrorNumber(operation, saved));
    }
    created = false;
    if (handle < 0 && errno == ENOENT && mode != FileMode::Input) {
      // Missing: created empty with ordinary attributes, never shortened.
      handle = HostOpen(path, flags | O_CREAT | O_EXCL, permissions < 0 ? 0666 : static_cast<mode_t>(permissions));
      if (handle >= 0) {
        created = true;
      } else if (errno == EEXIST) {
        handle = HostOpen(path, flags);
      }
    }
    if (handle < 0) RaiseFileError(operation, errno);

    if (HostFileStat(handle, &info) != 0) Abandon(handle, FileErrorNumber(operation, errno));
    if (S_ISDIR(info.st_mode)) Abandon(handle, FileErrorNumber(operation, EISDIR));
    if (S_ISFIFO(info.st_mode) && access == O_RDWR) {
      // The name was given to a FIFO since it was looked up.
      HostClose(handle);
      access = O_WRONLY;
      continue;
    }
    if (S_ISCHR(info.st_mode) && HostIsTerminal(handle) == 1) {
      // A terminal is the console: what is written to it goes through the
      // screen channel, and it is read as the keyboard is, never raw.
      if (mode == FileMode::Input) {
        OpenStream(handle, true, number, mode, FileKind::Device, DeviceWord::Keyboard, TextView());
        return;
      }
      HostClose(handle);
      FileRecord* file = NewRecord(number, FileMode::Output, FileKind::Screen, 0, 0);
      if (file == nullptr) RaiseError(kOutOfMemory);
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      // The parallel printers are character devices of major number 6.
      bool printer = S_ISCHR(info.st_mode) && major(info.st_rdev) == 6;
      OpenStream(handle, true, number, mode, FileKind::Device, DeviceWord::None, TextView(), printer);
      FileRecord* file = FindRecord(number);
      if (!file->terminalChanged) {
        file->hostDevice = info.st_dev;
        file->hostInode = info.st_ino;
        file->identified = true;
      }
      return;
    }
    if (mode != FileMode::Input && !created && ReadOnly(info.st_mode)) Abandon(handle, kPathFileAccessError);
    if (mode != FileMode::Append) break;
    AppendHold hold = HoldForAppend(handle, path, name, operation, info);
    if (hold == AppendHold::Held) break;
    HostClose(handle);
    if (hold == AppendHold::Refused) {
      if (refused == nullptr) RaiseError(kPermissionDenied);
      *refused = true;
      return;
    }
    // The name was given to another file while this run waited (a purge
    // put the rewritten file in its place): the append goes to that one.
  }
  // Exactly the bits asked for: the creation mask may have narrowed them.
  if (permissions >= 0 && (info.st_mode & 0777) != static_cast<mode_t>(permissions) &&
      HostChangeMode(handle, static_cast<mode_t>(permissions)) != 0) {
    Abandon(handle, FileErrorNumber(operation, errno));
  }

  size_t size = FileBufferSize();
  size_t capacity = mode == FileMode::Input ? size + static_cast<size_t>(kTextLimit) + 1 : size;
  FileRecord* file = NewRecord(number, mode, FileKind::Disk, capacity, size);
  if (file == nullptr) Abandon(handle, kOutOfMemory);
  file->handle = handle;
  file->hostDevice = info.st_dev;
  file->hostInode = info.st_ino;
  file->hostSize = info.st_size;
  file->held = mode == FileMode::Append;
  if (mode == FileMode::Output) file->truncatePending = true;
  if (mode == FileMode::Append && !PlaceAppend(*file, info.st_size)) {
    int saved = errno;
    ReleaseRecord(*file);
    RaiseFileError(operation, saved);
  }
}

// The descriptor whose own name the host path is: 1 for standard output's
// names, 2 for standard error's, else 0.
int StandardStreamNamed(const std::string& path) {
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    if (path == name) return STDOUT_FILENO;
  }
  for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"}) {
    if (path == name) return STDERR_FILENO;
  }
  return 0;
}

// A file of the run named as standard output or standard error, which is
// not a terminal: written through a duplicate of that descriptor, the same
// open file at the same offset as the console's or the standard-error
// line's, so that no writer overwrites another's bytes and they all stand in
// the order written. It is a stream: nothing is cut, looked for or held, the
// end-of-data byte is dropped, and a character device gets every line at
// its end.
void OpenStandardStream(int fd, int number, FileMode mode) {
  FileOperation operation = OpenOperation(mode);
  int handle = HostDuplicate(fd);
  if (handle < 0) RaiseFileError(operation, errno);
  struct stat info;
  if (HostFileStat(handle, &info) != 0) Abandon(handle, FileErrorNumber(operation, errno));
  bool printer = S_ISCHR(info.st_mode) && major(info.st_rdev) == 6;
  OpenStream(handle, true, number, mode, FileKind::Device, DeviceWord::None, TextView(), printer);
  FileRecord* file = FindRecord(number);
  file->eachLine = S_ISCHR(info.st_mode);
  file->hostDevice = info.st_dev;
  file->hostInode = info.st_ino;
  file->identified = true;
  NoteStandardStream(*file, fd);
}

// Closes one number (nothing when it is not open); see CloseFiles. A
// write-out that fails still closes the number, its waiting bytes lost, so
// the failure is raised once: closing every file on the way out (the
// termination routine) would otherwise meet it again each time and never
// reach the error log.
void CloseNumber(int number) {
  FileRecord* file = FindRecord(number);
  if (file == nullptr) return;
  FileConcerned concerned(number);
  NoteFileOperation(file->mode == FileMode::Input ? "close input" : "close output", number);
  // A replacement closed before it is put in place is dropped unwritten.
  if (file->mode != FileMode::Input && file->kind != FileKind::Screen && file->replacement.empty()) {
    if (uint16_t error = WriteOutWaiting(*file)) {
      file = FindRecord(number);  // a full disk has released it already
      if (file != nullptr) ReleaseRecord(*file);
      RaiseError(error);
    }
  }
  if (uint16_t error = ReleaseRecord(*file)) RaiseError(error);
}

// For DeleteFiles: a failure other than absence fails the deletion.
bool IsRegularFile(const std::string& path, struct stat& info) {
  if (HostStat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  if (!LeadsNowhere(errno)) RaiseFileError(FileOperation::Delete, errno);
  return false;
}

// OpenFile, and OpenFileLike when `modelName` is given; OpenFileIfFree with
// `refused`.
void OpenNamed(TextView name, int number, FileMode mode, const TextView* modelName, bool* refused = nullptr) {
  NoteFileOperation(mode == FileMode::Input ? "open input" : (mode == FileMode::Output ? "open output" : "open append"),
                    number);
  if (name.empty()) RaiseError(kBadFileNameOrNumber);
  DeviceWord word = DeviceWordOf(name);
  if (word != DeviceWord::None) {
    if (number < 1 || number > 255) RaiseError(kBadFileNameOrNumber);
    if (FindRecord(number) != nullptr) RaiseError(kFileAlreadyOpen);
    OpenDevice(word, DeviceParameters(name), number, mode);
    return;
  }
  DosName expanded = ExpandDosName(name);
  if (expanded.wildcard) RaiseError(kBadFileName);
  if (number < 1 || number > 255) RaiseError(kBadFileNameOrNumber);
  if (FindRecord(number) != nullptr) RaiseError(kFileAlreadyOpen);
  // Another drive has no directories at all.
  if (expanded.drive != kHostDrive) RaiseFileError(OpenOperation(mode), ENOENT, true);
  HostPath where = Locate(expanded, OpenOperation(mode));
  FileIdentity identity;
  if (mode != FileMode::Input) {
    identity = Identify(where, OpenOperation(mode));
    if (IsOpen(identity)) RaiseError(kFileAlreadyOpen);
    int standard = modelName == nullptr ? StandardStreamNamed(where.path) : 0;
    if (standard != 0 && HostIsTerminal(standard) != 1) {
      OpenStandardStream(standard, number, mode);
      return;
    }
  }
  int permissions = -1;
  if (modelName != nullptr) {
    DosName model = ExpandDosName(*modelName);
    if (model.wildcard || model.drive != kHostDrive) RaiseError(kFileNotFound);
    struct stat info;
    if (HostStat(Locate(model, OpenOperation(mode)).path.c_str(), &info) != 0) {
      RaiseError(LeadsNowhere(errno) ? uint16_t{kFileNotFound} : FileErrorNumber(OpenOperation(mode), errno));
    }
    permissions = static_cast<int>(info.st_mode & 0777);
  }
  OpenDiskFile(where, name, number, mode, permissions, identity, refused);
}

}  // namespace

void OpenFile(TextView name, int number, FileMode mode) {
  FileConcerned concerned(name);
  OpenNamed(name, number, mode, nullptr);
  NameOpenedFile(number, name);
}

void OpenFileLike(TextView name, int number, TextView modelName) {
  FileConcerned concerned(name);
  OpenNamed(name, number, FileMode::Output, &modelName);
  NameOpenedFile(number, name);
}

bool OpenFileIfFree(TextView name, int number) {
  bool refused = false;
  OpenNamed(name, number, FileMode::Append, nullptr, &refused);
  if (!refused) EndHoldPauses();
  return !refused;
}

void CloseFiles(std::initializer_list<int> numbers) {
  for (const int* at = numbers.end(); at != numbers.begin();) CloseNumber(*--at);
}

void CloseFiles() {
  for (int number = 1; number <= 255; ++number) CloseNumber(number);
}

void CloseAllFilesQuietly() {
  for (int number = 1; number <= 255; ++number) {
    FileRecord* file = FindRecord(number);
    if (file == nullptr) continue;
    NoteFileOperation("close quietly", number);
    if (file->mode != FileMode::Input && file->kind != FileKind::Screen && file->replacement.empty()) {
      WriteOutWaiting(*file);
      file = FindRecord(number);  // a full disk has released it already
      if (file == nullptr) continue;
    }
    ReleaseRecord(*file);
  }
}

void DeleteFiles(TextView name) {
  FileConcerned concerned(name);
  NoteFileOperation("delete", 0);
  DosName expanded = ExpandDosName(name);
  if (expanded.drive != kHostDrive || expanded.wildcardInDirectory || expanded.components.empty())
    RaiseError(kFileNotFound);
  const DosComponent& leaf = expanded.components.back();
  if (leaf.fromCurrentDirectory) RaiseError(kFileNotFound);
  HostPath where = Locate(expanded, FileOperation::Delete);
  if (!where.directoryFound) RaiseError(kFileNotFound);

  std::vector<HostEntry> matches;
  struct stat info;
  if (leaf.wildcard) {
    std::vector<HostEntry> entries;
    if (ListHostDirectory(where.directory, entries) != 0) RaiseFileError(FileOperation::Search, errno);
    for (HostEntry& entry : entries) {
      if (entry.whole && MatchesWildcard(leaf.text, entry.expanded) &&
          IsRegularFile(JoinHost(where.directory, entry.name), info)) {
        matches.push_back(std::move(entry));
      }
    }
  } else if (where.exists && IsRegularFile(where.path, info)) {
    matches.push_back(HostEntry{where.leaf, leaf.text});
  }
  if (matches.empty()) RaiseError(kFileNotFound);

  for (const HostEntry& match : matches) {
    std::string path = JoinHost(where.directory, match.name);
    RememberSpelling(where.directory, match.expanded, match.name);
    if (HostStat(path.c_str(), &info) != 0) RaiseFileError(FileOperation::Delete, errno);
    if (IsOpen(FileIdentity{true, info.st_dev, info.st_ino, std::string()})) RaiseError(kFileAlreadyOpen);
    if (ReadOnly(info.st_mode)) RaiseError(kPathFileAccessError);
    if (HostUnlink(path.c_str()) != 0) RaiseFileError(FileOperation::Delete, errno);
  }
}

void RenameFile(TextView oldName, TextView newName) {
  FileConcerned concerned(oldName);
  NoteFileOperation("rename", 0);
  DosName newExpanded = ExpandDosName(newName);
  DosName oldExpanded = ExpandDosName(oldName);
  if (newExpanded.wildcard || oldExpanded.wildcard) RaiseError(kBadFileName);
  HostPath oldWhere, newWhere;
  if (oldExpanded.drive == kHostDrive) {
    oldWhere = Locate(oldExpanded, FileOperation::Rename);
    if (IsOpen(Identify(oldWhere, FileOperation::Rename))) RaiseError(kFileAlreadyOpen);
  }
  if (newExpanded.drive == kHostDrive) {
    newWhere = Locate(newExpanded, FileOperation::Rename);
    if (IsOpen(Identify(newWhere, FileOperation::Rename))) RaiseError(kFileAlreadyOpen);
  }
  if (oldExpanded.drive != newExpanded.drive) RaiseError(kRenameAcrossDisks);
  if (oldExpanded.drive != kHostDrive || !oldWhere.directoryFound || !newWhere.directoryFound) {
    RaiseFileError(FileOperation::Rename, ENOENT, true);
  }
  if (!oldWhere.exists) RaiseFileError(FileOperation::Rename, ENOENT);
  // Only files are renamed: a directory (the root, the working directory
  // or one of its parents included) is refused.
  bool directory = oldWhere.isRoot || oldExpanded.components.back().fromCurrentDirectory;
  if (!directory) {
    struct stat info;
    if (HostStat(oldWhere.path.c_str(), &info) == 0) {
      directory = S_ISDIR(info.st_mode);
    } else if (!LeadsNowhere(errno)) {
      RaiseFileError(FileOperation::Rename, errno);
    }
  }
  if (directory) RaiseFileError(FileOperation::Rename, EISDIR);

  const char* from = oldWhere.path.c_str();
  const char* to = newWhere.path.c_str();
  if (HostRenameNoReplace(from, to) != 0) {
    if (errno != EINVAL && errno != ENOSYS) RaiseFileError(FileOperation::Rename, errno);
    // The file system cannot rename without replacing: a new link cannot
    // replace either, and the old name goes only once the new one stands.
    if (HostLink(from, to) != 0) RaiseFileError(FileOperation::Rename, errno);
    if (HostUnlink(from) != 0) {
      int saved = errno;
      HostUnlink(to);
      RaiseFileError(FileOperation::Rename, saved);
    }
  }
  RememberSpelling(newWhere.directory, newWhere.expandedLeaf, newWhere.leaf);
}

ExpandedName ExpandName(TextView name) {
  FileConcerned concerned(name);
  NoteFileOperation("expand name", 0);
  DosName expanded = ExpandDosName(name);
  return ExpandedName{expanded.text, expanded.wildcard};
}

bool SameFile(TextView firstName, TextView secondName) {
  FileConcerned concerned(firstName);
  NoteFileOperation("compare names", 0);
  DosName first = ExpandDosName(firstName);
  DosName second = ExpandDosName(secondName);
  if (first.drive != kHostDrive || second.drive != kHostDrive) return first.text == second.text;
  // Looked up as the opening of a file for input would look them up.
  constexpr FileOperation kLookup = FileOperation::OpenInput;
  FileIdentity firstIdentity = Identify(Locate(first, kLookup), kLookup);
  return SameIdentity(firstIdentity, Identify(Locate(second, kLookup), kLookup));
}
