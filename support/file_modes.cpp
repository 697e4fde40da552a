// OpenFileLike: a file opened for output that gets the permission bits of
// another, so that a file written anew in place of one (the purge's target)
// is neither opened up to other users nor narrowed by the creation mask.
#include <sys/stat.h>

#include "support/devices.h"
#include "support/dos_names.h"
#include "support/errors.h"
#include "support/file_records.h"
#include "support/files.h"
#include "support/host_io.h"

namespace {

constexpr mode_t kPermissionBits = 0777;

// The host file `name` reaches on drive C:, found or not.
HostPath WhereIs(TextView name) {
  DosName expanded = ExpandDosName(name);
  if (expanded.drive != kHostDrive || expanded.wildcard) return HostPath{};
  return FindHostPath(expanded);
}

// The nine permission bits of the file `name` reaches; 53 when there is none.
mode_t PermissionBitsOf(TextView name) {
  HostPath where = WhereIs(name);
  struct stat info;
  if (!where.exists || HostStat(where.path.c_str(), &info) != 0) RaiseError(53);
  return info.st_mode & kPermissionBits;
}

// Narrows the creation mask to `allowed` while it lives, so that a file is
// never created with a bit the model lacks.
class CreationMask {
 public:
  explicit CreationMask(mode_t allowed) : saved_(umask(0)) { umask(saved_ | (~allowed & kPermissionBits)); }
  ~CreationMask() { umask(saved_); }
  CreationMask(const CreationMask&) = delete;
  CreationMask& operator=(const CreationMask&) = delete;

 private:
  mode_t saved_;
};

}  // namespace

void OpenFileLike(TextView name, int number, TextView modelName) {
  if (DeviceWordOf(name) != DeviceWord::None) {
    OpenFile(name, number, FileMode::Output);
    return;
  }
  mode_t bits = PermissionBitsOf(modelName);
  bool created = !WhereIs(name).exists;
  {
    CreationMask mask(bits);
    OpenFile(name, number, FileMode::Output);
  }
  if (!created) return;
  // Created with at most the model's bits; now exactly them, whatever the
  // creation mask took away. A read-only model gives a read-only file,
  // written through this open.
  FileRecord* file = FindRecord(number);
  if (file == nullptr || file->kind != FileKind::Disk) return;
  if (fchmod(file->handle, bits) != 0) {
    CloseFiles({number});
    RaiseError(75);
  }
}
