// Fault injection into the host layer: see support/host/host_faults.h. Nothing
// here exists outside the fault-injection build.
#ifdef PARELINE_FAULT_INJECTION

#include "support/host/host_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct NamedErrno {
  const char* name;
  int value;
};

// Read both ways: from name to value when a plan is parsed, from value to name when a failure is
// recorded. An errno missing here can still be planned as a number and is then recorded as one.
constexpr NamedErrno kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC},   {"EACCES", EACCES}, {"EROFS", EROFS},           {"EMFILE", EMFILE},
    {"ENFILE", ENFILE}, {"EPERM", EPERM},     {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT},         {"EFBIG", EFBIG},
    {"EBUSY", EBUSY},   {"EXDEV", EXDEV},     {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS},         {"EEXIST", EEXIST},
    {"ENOMEM", ENOMEM}, {"ENOBUFS", ENOBUFS}, {"EMLINK", EMLINK}, {"EOPNOTSUPP", EOPNOTSUPP},
};

// These names are written to the record and are also what PARELINE_FAULT_ALWAYS is compared with,
// so changing one changes the plans that match it.
const char* KindName(HostCall kind) {
  switch (kind) {
    case HostCall::Open: return "open";
    case HostCall::Read: return "read";
    case HostCall::Write: return "write";
    case HostCall::Seek: return "lseek";
    case HostCall::Close: return "close";
    case HostCall::Rename: return "rename";
    case HostCall::Link: return "link";
    case HostCall::Unlink: return "unlink";
    case HostCall::Stat: return "stat";
    case HostCall::LinkStat: return "lstat";
    case HostCall::FileStat: return "fstat";
    case HostCall::Truncate: return "ftruncate";
    case HostCall::ChangeMode: return "fchmod";
    case HostCall::OpenDirectory: return "opendir";
    case HostCall::ReadDirectory: return "readdir";
    case HostCall::CloseDirectory: return "closedir";
    case HostCall::IsTerminal: return "isatty";
    case HostCall::GetTerminal: return "tcgetattr";
    case HostCall::SetTerminal: return "tcsetattr";
    case HostCall::SetFlags: return "fcntl";
    case HostCall::CurrentDirectory: return "getcwd";
    case HostCall::Reserve: return "fallocate";
    case HostCall::GiveBack: return "give back";
    case HostCall::PipeSize: return "set pipe size";
    case HostCall::BytesWaiting: return "bytes waiting";
    case HostCall::Lock: return "flock";
    case HostCall::ChangeOwner: return "fchown";
    case HostCall::RenameOver: return "rename over";
    case HostCall::RecordLock: return "record lock";
    case HostCall::Unlock: return "unlock";
    case HostCall::Clock: return "clock";
    case HostCall::Pause: return "pause";
    case HostCall::Poll: return "poll";
    case HostCall::WindowSize: return "window size";
    case HostCall::Foreground: return "tcgetpgrp";
    case HostCall::TerminalSession: return "tcgetsid";
    case HostCall::SignalAction: return "sigaction";
    case HostCall::SignalMask: return "sigprocmask";
    case HostCall::FlushInput: return "tcflush";
    case HostCall::Duplicate: return "dup";
    case HostCall::ProcessorAffinity: return "sched_getaffinity";
  }
  return "?";
}

const char* ErrnoName(int value) {
  for (const NamedErrno& known : kErrnos) {
    if (known.value == value) return known.name;
  }
  return nullptr;
}

// The errno a plan names (EIO, or a number); 0 for none.
int ErrnoNamed(const char* text) {
  // A text that is neither a listed name nor a number comes out of atoi as 0, which the callers
  // take as no fault.
  for (const NamedErrno& known : kErrnos) {
    if (strcmp(text, known.name) == 0) return known.value;
  }
  return atoi(text);
}

// The one plan of the process together with its running state: Load fills in the faults, Count
// advances the calls, and Fail and AdmitHostWrite act on what Count decided.
struct Plan {
  bool loaded = false;
  long target = 0;  // the call to fail; 0 for none
  int error = 0;    // its errno, or
  long second = 0;  // a second call to fail, 0 for none, with its errno
  int secondError = 0;
  bool shortWrite = false;
  bool stop = false;   // the planned call stops the process instead of failing
  size_t keep = 0;     // the bytes a short write takes
  int record = -1;     // the record's handle, -1 for none
  bool trace = false;  // a line for every call
  long calls = 0;
  // Recorded for calls made before the first NoteFileOperation or HostCallsOf. Only the pointer is
  // kept, so the text given must outlive its use here.
  const char* operation = "start";
  int number = 0;
  // Every call of one kind fails with its errno (PARELINE_FAULT_ALWAYS).
  bool always = false;
  HostCall alwaysKind = HostCall::Open;
  int alwaysError = 0;
  bool alwaysHit = false;  // the call being admitted is one of them
};

Plan plan;

// Reads PARELINE_FAULT_ALWAYS="KIND:E" (KIND as the record names it).
void LoadAlways() {
  const char* text = getenv("PARELINE_FAULT_ALWAYS");
  if (text == nullptr) return;
  // The last colon splits the text, so "read:EIO" gives the kind "read" and the errno EIO.
  const char* colon = strrchr(text, ':');
  if (colon == nullptr) return;
  std::string kind(text, static_cast<size_t>(colon - text));
  for (int k = 0; k <= static_cast<int>(HostCall::Pause); ++k) {
    if (kind == KindName(static_cast<HostCall>(k))) {
      plan.alwaysKind = static_cast<HostCall>(k);
      plan.alwaysError = ErrnoNamed(colon + 1);
      plan.always = plan.alwaysError != 0;
    }
  }
}

void Load() {
  // Set before anything is parsed, so the early returns below also count as loaded and the
  // environment is read once.
  plan.loaded = true;
  const char* recordName = getenv("PARELINE_FAULT_RECORD");
  if (recordName != nullptr && *recordName != '\0') {
    // Opened directly, not through the counted layer, so the record does not shift the call
    // numbers. Appending keeps the lines of earlier runs; a failed open leaves -1, which turns
    // recording off.
    plan.record = open(recordName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  LoadAlways();
  const char* text = getenv("PARELINE_FAULT");
  if (text == nullptr || *text == '\0') {
    // Without a planned fault, each call is traced if there is a record; with one, only the calls
    // the plan touches are written.
    plan.trace = plan.record >= 0;
    return;
  }
  std::string first = text;
  // "12:EIO,15:ENOSPC" is cut at the comma: call 12 fails with EIO and call 15 with ENOSPC. The
  // second part takes an errno only, not "stop" or "short:".
  if (size_t comma = first.find(','); comma != std::string::npos) {
    char* after = nullptr;
    std::string other = first.substr(comma + 1);
    first.resize(comma);
    plan.second = strtol(other.c_str(), &after, 10);
    if (*after == ':') plan.secondError = ErrnoNamed(after + 1);
    if (plan.secondError == 0) plan.second = 0;
  }
  // From here text points into `first`, which has lost its second part and must stay unchanged
  // while it is parsed.
  text = first.c_str();
  char* rest = nullptr;
  plan.target = strtol(text, &rest, 10);
  if (*rest != ':') {
    plan.target = 0;
    return;
  }
  ++rest;
  if (strcmp(rest, "stop") == 0) {
    plan.stop = true;
    return;
  }
  // "7:short:10" lets call 7, if it is a write, take at most 10 bytes.
  if (strncmp(rest, "short:", 6) == 0) {
    plan.shortWrite = true;
    plan.keep = strtoul(rest + 6, nullptr, 10);
    return;
  }
  plan.error = ErrnoNamed(rest);
  if (plan.error == 0) plan.target = 0;
}

// The path a handle is open on, read through /proc without the layer.
std::string HandlePath(int fd) {
  if (fd < 0) return "-";
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return "fd " + std::to_string(fd);
  // readlink writes no terminating NUL, so the length it returns sets the end of the string.
  return std::string(path, static_cast<size_t>(length));
}

void Record(HostCall kind, const std::string& subject, const std::string& fault) {
  if (plan.record < 0) return;
  // One line of six fields parted by tabs: call number, kind, operation, file number, subject and
  // fault.
  std::string line = std::to_string(plan.calls) + "\t" + KindName(kind) + "\t" + plan.operation + "\t" +
                     std::to_string(plan.number) + "\t" + subject + "\t" + fault + "\n";
  const char* bytes = line.data();
  size_t left = line.size();
  // A write may take only part of the line, so the rest is sent again; an error gives the line up
  // without disturbing the call being recorded.
  while (left > 0) {
    ssize_t n = write(plan.record, bytes, left);
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

// Numbers one call. Returns true when it is the planned one; `subject`
// names what it concerns, for the record.
template <typename Subject>
bool Count(HostCall kind, Subject subject) {
  // The plan is loaded by the first call counted, which then gets number 1.
  if (!plan.loaded) Load();
  ++plan.calls;
  bool hit = plan.target != 0 && plan.calls == plan.target;
  if (hit && plan.stop) {
    // Held before the call until a signal continues or ends the process.
    Record(kind, subject(), "stop");
    raise(SIGSTOP);
    // Once the process is continued, the held call goes ahead as a normal one.
    hit = false;
  }
  if (plan.second != 0 && plan.calls == plan.second) {
    // The second fault takes over the error field that Fail reads, and shortWrite is cleared so
    // that this call fails with an errno even after a short first fault.
    plan.error = plan.secondError;
    plan.shortWrite = false;
    hit = true;
  }
  if (plan.trace) Record(kind, subject(), "-");
  // A planned hit comes before the standing fault, so Fail uses the planned errno when both fall
  // on one call.
  plan.alwaysHit = !hit && plan.always && kind == plan.alwaysKind;
  return hit || plan.alwaysHit;
}

// Gives the answer the admitting function returns: false, with errno set, when the call is to
// fail, true when it may go ahead.
bool Fail(HostCall kind, const std::string& subject) {
  if (plan.alwaysHit) {
    errno = plan.alwaysError;
    return false;
  }
  // A short write planned for a call that turns out not to be a write cannot be carried out; it is
  // noted and the call goes ahead.
  if (plan.shortWrite) {
    Record(kind, subject, "short: not a write");
    return true;
  }
  const char* name = ErrnoName(plan.error);
  Record(kind, subject, name != nullptr ? name : std::to_string(plan.error));
  // Set after Record, whose own system calls may change errno.
  errno = plan.error;
  return false;
}

}  // namespace

void NoteFileOperation(const char* operation, int number) {
  plan.operation = operation;
  plan.number = number;
}

// Saves the current operation and number and puts `part` in their place until the destructor
// restores them, so nested scopes unwind in order.
HostCallsOf::HostCallsOf(const char* part) : operation(plan.operation), number(plan.number) {
  plan.operation = part;
  plan.number = 0;
}

HostCallsOf::~HostCallsOf() {
  plan.operation = operation;
  plan.number = number;
}

bool AdmitHostCall(HostCall kind, const char* path) {
  // The subject is built only when a call is recorded or hit, which spares the other calls the
  // work; for handles that is a readlink.
  auto subject = [&] { return std::string(path != nullptr ? path : "-"); };
  return !Count(kind, subject) || Fail(kind, subject());
}

bool AdmitHostCall(HostCall kind, int fd) {
  auto subject = [&] { return HandlePath(fd); };
  return !Count(kind, subject) || Fail(kind, subject());
}

bool AdmitHostCall(HostCall kind, DIR* directory) {
  // A null directory becomes handle -1, which HandlePath writes as "-".
  auto subject = [&] { return HandlePath(directory != nullptr ? dirfd(directory) : -1); };
  return !Count(kind, subject) || Fail(kind, subject());
}

bool AdmitHostWrite(int fd, size_t& count) {
  auto subject = [&] { return HandlePath(fd); };
  if (!Count(HostCall::Write, subject)) return true;
  // A standing fault on writes must fail outright even while a short write is planned for another
  // call.
  if (!plan.shortWrite || plan.alwaysHit) return Fail(HostCall::Write, subject());
  // The write is kept shorter than asked: with 10 bytes to keep, a write of 4 is cut to 3 and
  // recorded as "short:3/4". A count of 0 stays 0.
  size_t keep = plan.keep < count ? plan.keep : (count > 0 ? count - 1 : 0);
  Record(HostCall::Write, subject(), "short:" + std::to_string(keep) + "/" + std::to_string(count));
  // The caller's count is lowered and the call admitted, so the real write takes place with fewer
  // bytes.
  count = keep;
  return true;
}

#endif
