#include "support/files/file_errors.h"

#include <cerrno>

#include "support/base/errors.h"

namespace {

constexpr int kKinds = static_cast<int>(FailureKind::Other) + 1;
constexpr int kOperations = static_cast<int>(FileOperation::CurrentDirectory) + 1;

// One row per operation, one column per kind of failure. Device failures
// (EROFS, EIO, a missing medium, an unknown medium, a drive that does not
// answer, a unit that is not there) give the same numbers in every disk
// operation; a character device reports every other failure as 57.
//
// Columns: NoFile NoDirectory Refused Sharing WriteProtected IsDirectory
//          Full TooLarge TooMany DeviceError CrossDevice Exists
//          NameTooLong NoMedium UnknownMedium Timeout NoDevice Other
constexpr uint16_t kNumbers[kOperations][kKinds] = {
    // OpenInput: a missing file and most other failures are 53.
    {53, 76, 75, 70, 70, 75, 53, 53, 53, 57, 53, 53, 64, 71, 72, 71, 68, 53},
    // OpenOutput: a full directory and other failures are 67.
    {53, 76, 75, 70, 70, 75, 67, 67, 67, 57, 67, 67, 64, 71, 72, 71, 68, 67},
    // OpenAppend: a full directory is 67, other failures 75.
    {53, 76, 75, 70, 70, 75, 67, 75, 75, 57, 75, 75, 64, 71, 72, 71, 68, 75},
    // OpenDevice: a host device that is not there is 68.
    {68, 68, 75, 70, 70, 68, 57, 57, 67, 57, 57, 57, 68, 71, 72, 24, 68, 57},
    // Read: refused reads are 75.
    {75, 75, 75, 70, 70, 75, 75, 75, 75, 57, 75, 75, 75, 71, 72, 71, 68, 75},
    // Write: a full disk is 61, refused writes 75.
    {75, 75, 75, 70, 70, 75, 61, 61, 75, 57, 75, 75, 75, 71, 72, 71, 68, 75},
    // DeviceRead.
    {57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 24, 68, 57},
    // DeviceWrite: a full device is a device failure like any other.
    {57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 24, 68, 57},
    // PrinterWrite: a printer out of paper reports ENOSPC.
    {57, 57, 57, 57, 57, 57, 27, 57, 57, 57, 57, 57, 57, 57, 57, 24, 68, 57},
    // Search: a directory that cannot be listed finds no file.
    {53, 53, 53, 70, 70, 53, 53, 53, 53, 57, 53, 53, 64, 71, 72, 71, 68, 53},
    // Delete: a refused deletion is 75, any other failure 53.
    {53, 53, 75, 70, 70, 53, 53, 53, 53, 57, 53, 53, 64, 71, 72, 71, 68, 53},
    // Rename: refused or existing is 58, across file systems 74, other 5.
    {53, 76, 58, 70, 70, 58, 5, 5, 5, 57, 74, 58, 64, 71, 72, 71, 68, 5},
    // CurrentDirectory: a current directory that cannot be had is 68, unless a device failed.
    {68, 68, 68, 70, 70, 68, 68, 68, 68, 57, 68, 68, 68, 71, 72, 71, 68, 68},
};

}  // namespace

FailureKind KindOfFailure(int errnoValue, bool directoryMissing) {
  switch (errnoValue) {
    case ENOENT: return directoryMissing ? FailureKind::NoDirectory : FailureKind::NoFile;
    case ENOTDIR: return FailureKind::NoDirectory;
    case EACCES:
    case EPERM: return FailureKind::Refused;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case ENOLCK: return FailureKind::Sharing;
    case EROFS: return FailureKind::WriteProtected;
    case EISDIR: return FailureKind::IsDirectory;
    case ENOSPC:
    case EDQUOT: return FailureKind::Full;
    case EFBIG: return FailureKind::TooLarge;
    case EMFILE:
    case ENFILE: return FailureKind::TooMany;
    case EIO: return FailureKind::DeviceError;
    case EXDEV: return FailureKind::CrossDevice;
    case EEXIST:
    case ENOTEMPTY: return FailureKind::Exists;
    case ENAMETOOLONG: return FailureKind::NameTooLong;
    case ENOMEDIUM: return FailureKind::NoMedium;
    case EMEDIUMTYPE: return FailureKind::UnknownMedium;
    case ETIMEDOUT: return FailureKind::Timeout;
    case ENXIO:
    case ENODEV: return FailureKind::NoDevice;
    default: return FailureKind::Other;
  }
}

uint16_t FileErrorNumber(FileOperation operation, FailureKind kind) {
  return kNumbers[static_cast<int>(operation)][static_cast<int>(kind)];
}

void RaiseFileError(FileOperation operation, int errnoValue, bool directoryMissing) {
  RaiseError(FileErrorNumber(operation, errnoValue, directoryMissing));
}
