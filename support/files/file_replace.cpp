// Replacing a file by one written anew, so that its name never reaches a
// partial file: the old file is held (locked) for the run, the new one is
// written under a host name beside it that no DOS name reaches, and it takes
// the name only once it is complete, after the old file has been given its
// second name.
//
// The replacement's host name tells how far a run got that was killed:
//   .NAME.pareline-new              being written; NAME is the old file
//   .NAME.pareline-put-S-T.N        complete, on a host without hard links:
//                                   the old file (S bytes, modified at T.N
//                                   seconds) is renamed to the backup, then
//                                   this one to NAME; with NAME missing, the
//                                   old file is the backup and goes back
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/base/errors.h"
#include "support/files/devices.h"
#include "support/files/dos_names.h"
#include "support/files/file_errors.h"
#include "support/files/file_locks.h"
#include "support/files/file_records.h"
#include "support/files/files.h"
#include "support/host/host_io.h"
#include "support/host/standard_error.h"

namespace {

// The host name of the replacement of `where`: a leading "." followed by
// more, which no DOS name can be expanded to and no host entry is matched as.
std::string ReplacementPath(const HostPath& where) {
  std::string directory = where.directory == "/" ? std::string() : where.directory;
  return directory + "/." + where.leaf + ".pareline-new";
}

// The host name of a complete replacement of the file at `path` (the old
// file, whose size and modification time it carries) on a host without hard
// links, before the old file is renamed.
const char kCutMark[] = ".pareline-put-";

std::string CutPath(const std::string& path, const struct stat& old) {
  size_t slash = path.rfind('/');
  std::string directory = path.substr(0, slash + 1);
  char stamp[80];
  snprintf(stamp, sizeof stamp, "%lld-%lld.%09ld", static_cast<long long>(old.st_size),
           static_cast<long long>(old.st_mtim.tv_sec), static_cast<long>(old.st_mtim.tv_nsec));
  return directory + "." + path.substr(slash + 1) + kCutMark + stamp;
}

// A complete replacement found beside a file: its path, the host spelling
// of the file it replaces, and the old file's size and modification time.
struct CutReplacement {
  std::string path;
  std::string leaf;
  long long size = -1;
  long long seconds = 0;
  long nanoseconds = 0;
};

// Reads the name of a complete replacement; false for any other name.
bool ParseCut(const std::string& entry, CutReplacement& cut) {
  size_t mark = entry.rfind(kCutMark);
  if (entry.size() < 2 || entry[0] != '.' || mark == std::string::npos || mark < 2) return false;
  cut.leaf = entry.substr(1, mark - 1);
  long long size = 0, seconds = 0;
  long nanoseconds = 0;
  int used = 0;
  const char* stamp = entry.c_str() + mark + sizeof kCutMark - 1;
  if (sscanf(stamp, "%lld-%lld.%ld%n", &size, &seconds, &nanoseconds, &used) != 3 || stamp[used] != '\0') {
    return false;
  }
  cut.size = size;
  cut.seconds = seconds;
  cut.nanoseconds = nanoseconds;
  return true;
}

// Looks in `where`'s directory for a complete replacement of the file that
// `where` names (its spelling on the host compared as DOS names). The
// errno of a listing that fails, else 0; `found` tells. A directory whose
// listing is refused shows none.
int FindCut(const HostPath& where, CutReplacement& cut, bool& found) {
  found = false;
  DIR* listing = HostOpenDirectory(where.directory.c_str());
  if (listing == nullptr) return errno == EACCES || errno == EPERM ? 0 : errno;
  int failure = 0;
  for (;;) {
    struct dirent* entry = HostReadDirectory(listing);
    if (entry == nullptr) {
      failure = errno == EACCES || errno == EPERM ? 0 : errno;
      break;
    }
    CutReplacement candidate;
    Text expanded;
    if (!ParseCut(entry->d_name, candidate) || !ExpandHostEntry(candidate.leaf, expanded) ||
        !ExpansionIsWhole(candidate.leaf, expanded) || expanded != where.expandedLeaf) {
      continue;
    }
    candidate.path = JoinHost(where.directory, entry->d_name);
    cut = candidate;
    found = true;
    break;
  }
  HostCloseDirectory(listing);
  return failure;
}

// `name` on the host; a failure of the lookup raises as `operation`.
HostPath Where(TextView name, FileOperation operation) {
  DosName expanded = ExpandDosName(name);
  if (expanded.wildcard) RaiseError(kBadFileName);
  if (expanded.drive != kHostDrive) RaiseFileError(operation, ENOENT, true);
  HostPath where = FindHostPath(expanded);
  if (where.failure != 0) RaiseFileError(operation, where.failure);
  if (!where.directoryFound) RaiseFileError(operation, ENOENT, true);
  return where;
}

// Refuses a name that reaches no regular file before anything opens it, so that
// a FIFO, a socket or a device is never waited on: kFileNotFound when missing,
// kPathFileAccessError for any other kind of file (as for a directory).
HostPath RequireRegularFile(TextView name) {
  HostPath where = Where(name, FileOperation::OpenInput);
  if (where.isRoot) RaiseError(kPathFileAccessError);
  struct stat info;
  if (HostStat(where.path.c_str(), &info) != 0) {
    RaiseError(LeadsNowhere(errno) ? uint16_t{kFileNotFound} : FileErrorNumber(FileOperation::OpenInput, errno));
  }
  if (!S_ISREG(info.st_mode)) RaiseError(kPathFileAccessError);
  return where;
}

// Drops the replacement and raises `error`.
[[noreturn]] void Abandon(FileRecord& file, uint16_t error) {
  ReleaseRecord(file);
  RaiseError(error);
}

}  // namespace

void OpenFileToReplace(TextView name, int number) {
  FileConcerned concerned(name);
  // A device word keeps the plain existence test: there is no file to hold.
  if (DeviceWordOf(name) != DeviceWord::None) {
    OpenFile(name, number, FileMode::Input);
    return;
  }
  for (;;) {
    NoteFileOperation("open input", number);
    RequireRegularFile(name);
    OpenFile(name, number, FileMode::Input);
    FileRecord& file = *FindRecord(number);
    NoteFileOperation("hold", number);
    if (file.kind != FileKind::Disk) Abandon(file, 75);
    bool mayWait = !RunHoldsAFile();
    if (int error = HoldFile(file.handle, name, false, mayWait)) {
      Abandon(file, FileErrorNumber(FileOperation::OpenInput, error));
    }
    file.held = true;
    // Once held, the name may reach another file: a run that replaced this
    // one while this run waited. That one is opened instead.
    HostPath where = Where(name, FileOperation::OpenInput);
    struct stat info;
    if (HostStat(where.path.c_str(), &info) == 0) {
      if (info.st_dev == file.hostDevice && info.st_ino == file.hostInode) return;
    } else if (!LeadsNowhere(errno)) {
      Abandon(file, FileErrorNumber(FileOperation::OpenInput, errno));
    }
    ReleaseRecord(file);
  }
}

int HostSpellings(TextView name) {
  FileConcerned concerned(name);
  NoteFileOperation("count spellings", 0);
  HostPath where = Where(name, FileOperation::Search);
  std::vector<HostEntry> entries;
  // A directory whose listing is refused shows no spelling but the one found.
  if (ListHostDirectory(where.directory, entries) != 0) {
    if (errno != EACCES && errno != EPERM) RaiseFileError(FileOperation::Search, errno);
    return where.exists ? 1 : 0;
  }
  int count = 0;
  for (const HostEntry& entry : entries) count += entry.whole && entry.expanded == where.expandedLeaf ? 1 : 0;
  return count;
}

void RestoreCutReplacement(TextView name, TextView backupName) {
  NoteFileOperation("restore", 0);
  constexpr FileOperation kLook = FileOperation::OpenInput;
  HostPath where = Where(name, kLook);
  if (where.exists || where.isRoot || !where.directoryFound) return;
  CutReplacement cut;
  bool found = false;
  if (int failure = FindCut(where, cut, found)) RaiseFileError(kLook, failure);
  if (!found) return;
  // The backup is held while it is looked at and put back: a run that is
  // still between its two renames holds it (its old file) until it ends.
  HostPath backup = Where(backupName, kLook);
  int handle = backup.exists ? HostOpen(backup.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                             : -1;
  struct stat held {};
  bool regular = handle >= 0 && HostFileStat(handle, &held) == 0 && S_ISREG(held.st_mode);
  if (regular) {
    if (int error = HoldFile(handle, backupName, false, !RunHoldsAFile())) {
      HostClose(handle);
      RaiseFileError(kLook, error);
    }
    // Looked at again once held: that run may have ended meanwhile.
    where = Where(name, kLook);
    if (int failure = where.exists ? 0 : FindCut(where, cut, found)) {
      HostClose(handle);
      RaiseFileError(kLook, failure);
    }
    if (where.exists || !found) {
      HostClose(handle);
      return;
    }
    struct stat named {};
    regular = HostFileStat(handle, &held) == 0 && HostLinkStat(backup.path.c_str(), &named) == 0 &&
              named.st_dev == held.st_dev && named.st_ino == held.st_ino && held.st_size == cut.size &&
              held.st_mtim.tv_sec == cut.seconds && held.st_mtim.tv_nsec == cut.nanoseconds;
  }
  if (!regular) {
    // Not the file that run renamed: nothing is touched.
    if (handle >= 0) HostClose(handle);
    SayOnStandardError(std::string(name), "not found; a purge cut short left its new contents in " + cut.path +
                                              ", and the backup is not the file it had renamed");
    RaiseError(kFileNotFound);
  }
  std::string restored = JoinHost(where.directory, cut.leaf);
  if (HostRenameNoReplace(backup.path.c_str(), restored.c_str()) != 0) {
    int saved = errno;
    HostClose(handle);
    RaiseFileError(FileOperation::Rename, saved);
  }
  HostClose(handle);
  // Left behind should this fail: the purge clears it once it holds the file.
  HostUnlink(cut.path.c_str());
}

void ClearUnfinishedReplacement(TextView name, TextView linkName) {
  FileConcerned concerned(name);
  NoteFileOperation("delete", 0);
  HostPath where = Where(name, FileOperation::Delete);
  // A complete replacement of a run killed before the old file was renamed.
  for (;;) {
    CutReplacement cut;
    bool found = false;
    if (int failure = FindCut(where, cut, found)) RaiseFileError(FileOperation::Delete, failure);
    if (!found) break;
    if (HostUnlink(cut.path.c_str()) != 0 && !LeadsNowhere(errno)) RaiseFileError(FileOperation::Delete, errno);
  }
  std::string leftover = ReplacementPath(where);
  struct stat info;
  if (HostLinkStat(leftover.c_str(), &info) != 0) {
    if (LeadsNowhere(errno)) return;
    RaiseFileError(FileOperation::Delete, errno);
  }
  // The run was killed after giving the old file its second name: that name
  // goes again (the old file keeps `name`), and the run starts afresh.
  HostPath link = Where(linkName, FileOperation::Delete);
  struct stat target, linked;
  if (link.exists && HostStat(where.path.c_str(), &target) == 0 && HostLinkStat(link.path.c_str(), &linked) == 0 &&
      S_ISREG(linked.st_mode) && linked.st_dev == target.st_dev && linked.st_ino == target.st_ino &&
      HostUnlink(link.path.c_str()) != 0) {
    RaiseFileError(FileOperation::Delete, errno);
  }
  if (HostUnlink(leftover.c_str()) != 0 && !LeadsNowhere(errno)) RaiseFileError(FileOperation::Delete, errno);
}

void OpenReplacement(TextView name, int number, int modelNumber) {
  FileConcerned concerned(name);
  NoteFileOperation("open output", number);
  if (number < 1 || number > 255) RaiseError(kBadFileNameOrNumber);
  if (FindRecord(number) != nullptr) RaiseError(kFileAlreadyOpen);
  const FileRecord* model = FindRecord(modelNumber);
  if (model == nullptr || model->kind != FileKind::Disk) RaiseError(kBadFileNameOrNumber);
  constexpr FileOperation kOpen = FileOperation::OpenOutput;
  struct stat old;
  if (HostFileStat(model->handle, &old) != 0) RaiseFileError(kOpen, errno);
  HostPath where = Where(name, kOpen);
  std::string path = ReplacementPath(where);

  // Private from its creation until it has the old file's owner and bits.
  int handle = HostOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (handle < 0) RaiseFileError(kOpen, errno);
  struct stat info;
  size_t size = FileBufferSize();
  FileRecord* file = nullptr;
  uint16_t error = HostFileStat(handle, &info) != 0 ? FileErrorNumber(kOpen, errno) : 0;
  if (error == 0) file = NewRecord(number, FileMode::Output, FileKind::Disk, size, size);
  if (file == nullptr) {
    HostClose(handle);
    HostUnlink(path.c_str());
    RaiseError(error != 0 ? error : 7);
  }
  file->handle = handle;
  file->replacement = path;
  file->replaced = where.path;
  file->hostDevice = info.st_dev;
  file->hostInode = info.st_ino;
  if ((info.st_uid != old.st_uid || info.st_gid != old.st_gid) &&
      HostChangeOwner(handle, old.st_uid, old.st_gid) != 0) {
    Abandon(*file, FileErrorNumber(kOpen, errno));
  }
  if (HostChangeMode(handle, old.st_mode & 0777) != 0) Abandon(*file, FileErrorNumber(kOpen, errno));
  NameOpenedFile(number, name);
}

void PutReplacement(int number, TextView backupName) {
  FileConcerned concerned(number);
  NoteFileOperation("close output", number);
  FileRecord* file = FindRecord(number);
  if (file == nullptr || file->replacement.empty()) RaiseError(kBadFileNameOrNumber);
  if (uint16_t error = WriteOutWaiting(*file)) {
    file = FindRecord(number);  // a full disk has released it already
    if (file != nullptr) ReleaseRecord(*file);
    RaiseError(error);
  }
  constexpr FileOperation kRename = FileOperation::Rename;
  if (file->reservedTo > file->written) HostGiveBack(file->handle);
  int handle = file->handle;
  file->handle = -1;
  if (HostClose(handle) != 0) Abandon(*file, FileErrorNumber(FileOperation::Write, errno));
  NoteFileOperation("replace", number);
  HostPath backup = Where(backupName, kRename);
  const char* target = file->replaced.c_str();
  const char* replacement = file->replacement.c_str();
  // The old file gets its second name first: from here on it is whole under
  // the backup's name whatever happens to the target's.
  if (HostLink(target, backup.path.c_str()) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) Abandon(*file, FileErrorNumber(kRename, errno));
    // No second name to be had (a file system without hard links, a file
    // the host protects from them): the replacement is renamed to say it is
    // complete and which file it replaces, the old file to the backup and
    // the replacement to the target, no rename replacing a file. A run
    // killed between the last two leaves no target: the next one puts the
    // backup back (RestoreCutReplacement). When the last fails, the old file
    // gets its name back.
    struct stat old;
    if (HostStat(target, &old) != 0) Abandon(*file, FileErrorNumber(kRename, errno));
    std::string cut = CutPath(file->replaced, old);
    if (HostRenameNoReplace(replacement, cut.c_str()) != 0) Abandon(*file, FileErrorNumber(kRename, errno));
    file->replacement = cut;
    replacement = file->replacement.c_str();
    if (HostRenameNoReplace(target, backup.path.c_str()) != 0) Abandon(*file, FileErrorNumber(kRename, errno));
    if (HostRenameNoReplace(replacement, target) != 0) {
      int saved = errno;
      if (HostRenameNoReplace(backup.path.c_str(), target) != 0) file->replacement.clear();
      Abandon(*file, FileErrorNumber(kRename, saved));
    }
  } else if (HostRenameOver(replacement, target) != 0) {
    int saved = errno;
    // The target keeps the old file; the backup's name goes again. Should
    // that fail too, the replacement stays beside the target, so that the
    // next replacement of it takes the second name away.
    if (HostUnlink(backup.path.c_str()) != 0) file->replacement.clear();
    Abandon(*file, FileErrorNumber(kRename, saved));
  }
  RememberSpelling(backup.directory, backup.expandedLeaf, backup.leaf);
  file->replacement.clear();
  ReleaseRecord(*file);
}
