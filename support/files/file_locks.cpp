#include "support/files/file_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/files/file_records.h"
#include "support/files/files.h"
#include "support/host/host_io.h"
#include "support/host/standard_error.h"

namespace {

constexpr long long kQuietWait = 1000;  // milliseconds a wait goes unsaid
constexpr int kShortestPause = 5;       // milliseconds, and the spread above it
constexpr int kPauseSpread = 45;

struct FileAt {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileAt&) const = default;
};

// The files whose wait has been said in this run: once each.
std::vector<FileAt> told;

// The pauses for one refused file: since when, and that file.
long long pausingSince = -1;
FileAt refused;

FileAt FileOf(int handle) {
  struct stat info {};
  if (HostFileStat(handle, &info) != 0) return FileAt{};
  return FileAt{info.st_dev, info.st_ino};
}

// The process that holds a lock of `file`, as /proc/locks shows it; 0 when
// it shows none (an open file's record lock shows no process).
long HolderOf(const FileAt& file) {
  int handle = HostOpen("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (handle < 0) return 0;
  std::string text;
  char piece[4096];
  for (;;) {
    ssize_t count = HostRead(handle, piece, sizeof piece);
    if (count <= 0) break;
    text.append(piece, static_cast<size_t>(count));
  }
  HostClose(handle);
  char place[64];
  snprintf(place, sizeof place, " %02x:%02x:%lu ", major(file.device), minor(file.device),
           static_cast<unsigned long>(file.inode));
  long self = static_cast<long>(getpid());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at) + " ";
    at = end + 1;
    // "N: KIND ADVISORY ACCESS PID DEV:INODE START END"; a waiter has "->".
    size_t where = line.find(place);
    if (where == std::string::npos || line.find(" -> ") != std::string::npos) continue;
    size_t before = line.rfind(' ', where - 1);
    if (before == std::string::npos) continue;
    long pid = atol(line.c_str() + before + 1);
    if (pid > 0 && pid != self) return pid;
  }
  return 0;
}

// Says once that the run waits for `file`.
void TellOfWait(TextView name, const FileAt& file) {
  for (const FileAt& known : told) {
    if (known == file) return;
  }
  told.push_back(file);
  long holder = HolderOf(file);
  std::string text = "waiting for the lock held by ";
  text += holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
  SayWaitOnStandardError(std::string(name), text);
}

long long BoundMilliseconds() {
  int seconds = CurrentRunSettings().lockWaitSeconds;
  return seconds < 0 ? -1 : static_cast<long long>(seconds) * 1000;
}

// The next part of a wait that began `waited` milliseconds ago: up to the
// moment it is to be said, then up to the bound (-1: for ever).
int NextSlice(long long waited, bool said, long long bound) {
  long long slice = -1;
  if (!said) slice = kQuietWait - waited;
  if (bound >= 0 && (slice < 0 || bound - waited < slice)) slice = bound - waited;
  if (slice < 0) return -1;
  return static_cast<int>(slice < 1 ? 1 : slice);
}

// HoldFile's tries and waits; `said` tells whether the wait was said.
int HoldOrRefuse(int handle, TextView name, bool forWriting, bool mayWait, bool& said) {
  const HostLockKind kinds[2] = {HostLockKind::Whole,
                                 forWriting ? HostLockKind::RecordWrite : HostLockKind::RecordRead};
  long long bound = BoundMilliseconds();
  long long since = -1;  // the first refusal
  int waitFor = 0;
  for (;;) {
    int slice = 0;
    if (since >= 0) {
      long long waited = HostClockMilliseconds() - since;
      if (!said && waited >= kQuietWait) {
        TellOfWait(name, FileOf(handle));
        said = true;
      }
      if (!mayWait || (bound >= 0 && waited >= bound)) {
        if (!mayWait) refused = FileOf(handle);
        return EWOULDBLOCK;
      }
      slice = NextSlice(waited, said, bound);
    }
    if (HostLock(handle, kinds[waitFor], slice) != 0) {
      if (errno != EWOULDBLOCK) return errno;
      if (since < 0) since = HostClockMilliseconds();
      continue;
    }
    // The other lock is only tried while this one is held.
    int other = 1 - waitFor;
    if (HostLock(handle, kinds[other], 0) == 0) return 0;
    int error = errno;
    HostUnlock(handle, kinds[waitFor]);
    if (error != EWOULDBLOCK) return error;
    if (since < 0) since = HostClockMilliseconds();
    waitFor = other;
  }
}

}  // namespace

int HoldFile(int handle, TextView name, bool forWriting, bool mayWait) {
  bool said = false;
  int result = HoldOrRefuse(handle, name, forWriting, mayWait, said);
  if (said) EndWaitOnStandardError();
  return result;
}

bool RunHoldsAFile() {
  for (int number = 1; number <= 255; ++number) {
    const FileRecord* file = FindRecord(number);
    if (file != nullptr && file->held) return true;
  }
  return false;
}

void PauseBeforeHoldingAgain(TextView name) {
  long long now = HostClockMilliseconds();
  if (pausingSince < 0) pausingSince = now;
  long long waited = now - pausingSince;
  if (waited >= kQuietWait) TellOfWait(name, refused);
  long long bound = BoundMilliseconds();
  if (bound >= 0 && waited >= bound) {
    pausingSince = -1;
    EndWaitOnStandardError();
    RaiseErrorAbout(name, kPermissionDenied);
  }
  static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(now);
  seed = seed * 1103515245u + 12345u;
  HostPause(kShortestPause + static_cast<int>((seed >> 16) % kPauseSpread));
}

void EndHoldPauses() {
  pausingSince = -1;
  EndWaitOnStandardError();
}
