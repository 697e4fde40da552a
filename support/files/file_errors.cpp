#include "support/files/file_errors.h"

#include <cerrno>

#include "support/base/errors.h"

namespace {

constexpr int kKinds = static_cast<int>(FailureKind::Other) + 1;
constexpr int kOperations = static_cast<int>(FileOperation::CurrentDirectory) + 1;

// One row per operation, one column per kind of failure. Device failures
// (EROFS, EIO, a missing medium, an unknown medium, a drive that does not
// answer, a unit that is not there) give the same numbers in every disk
// operation; a character device reports every other failure as kDeviceIOError.
//
// Columns: NoFile NoDirectory Refused Sharing WriteProtected IsDirectory
//          Full TooLarge TooMany DeviceError CrossDevice Exists
//          NameTooLong NoMedium UnknownMedium Timeout NoDevice OutOfMemory
//          Other
// Memory the host runs out of is kOutOfMemory in every operation, never a file's error.
constexpr uint16_t kNumbers[kOperations][kKinds] = {
    // OpenInput: a missing file and most other failures are kFileNotFound.
    {kFileNotFound, kPathNotFound, kPathFileAccessError, kPermissionDenied, kPermissionDenied, kPathFileAccessError,
     kFileNotFound, kFileNotFound, kFileNotFound, kDeviceIOError, kFileNotFound, kFileNotFound, kBadFileName,
     kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable, kOutOfMemory, kFileNotFound},
    // OpenOutput: a full directory and other failures are kTooManyFiles.
    {kFileNotFound, kPathNotFound, kPathFileAccessError, kPermissionDenied, kPermissionDenied, kPathFileAccessError,
     kTooManyFiles, kTooManyFiles, kTooManyFiles, kDeviceIOError, kTooManyFiles, kTooManyFiles, kBadFileName,
     kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable, kOutOfMemory, kTooManyFiles},
    // OpenAppend: a full directory is kTooManyFiles, other failures kPathFileAccessError.
    {kFileNotFound, kPathNotFound, kPathFileAccessError, kPermissionDenied, kPermissionDenied, kPathFileAccessError,
     kTooManyFiles, kPathFileAccessError, kPathFileAccessError, kDeviceIOError, kPathFileAccessError,
     kPathFileAccessError, kBadFileName, kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable,
     kOutOfMemory, kPathFileAccessError},
    // OpenDevice: a host device that is not there is kDeviceUnavailable.
    {kDeviceUnavailable, kDeviceUnavailable, kPathFileAccessError, kPermissionDenied, kPermissionDenied,
     kDeviceUnavailable, kDeviceIOError, kDeviceIOError, kTooManyFiles, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceUnavailable, kDiskNotReady, kDiskMediaError, kDeviceTimeout, kDeviceUnavailable, kOutOfMemory,
     kDeviceIOError},
    // Read: refused reads are kPathFileAccessError.
    {kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPermissionDenied, kPermissionDenied,
     kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kDeviceIOError,
     kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kDiskNotReady, kDiskMediaError, kDiskNotReady,
     kDeviceUnavailable, kOutOfMemory, kPathFileAccessError},
    // Write: a full disk is kDiskFull, refused writes kPathFileAccessError.
    {kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPermissionDenied, kPermissionDenied,
     kPathFileAccessError, kDiskFull, kDiskFull, kPathFileAccessError, kDeviceIOError, kPathFileAccessError,
     kPathFileAccessError, kPathFileAccessError, kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable,
     kOutOfMemory, kPathFileAccessError},
    // DeviceRead.
    {kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceIOError, kDeviceTimeout, kDeviceUnavailable, kOutOfMemory, kDeviceIOError},
    // DeviceWrite: a full device is a device failure like any other.
    {kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceIOError, kDeviceTimeout, kDeviceUnavailable, kOutOfMemory, kDeviceIOError},
    // PrinterWrite: a printer out of paper reports ENOSPC.
    {kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kOutOfPaper,
     kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError, kDeviceIOError,
     kDeviceIOError, kDeviceTimeout, kDeviceUnavailable, kOutOfMemory, kDeviceIOError},
    // Search: a directory that cannot be listed finds no file.
    {kFileNotFound, kFileNotFound, kFileNotFound, kPermissionDenied, kPermissionDenied, kFileNotFound, kFileNotFound,
     kFileNotFound, kFileNotFound, kDeviceIOError, kFileNotFound, kFileNotFound, kBadFileName, kDiskNotReady,
     kDiskMediaError, kDiskNotReady, kDeviceUnavailable, kOutOfMemory, kFileNotFound},
    // Delete: a refused deletion is kPathFileAccessError, any other failure kFileNotFound.
    {kFileNotFound, kFileNotFound, kPathFileAccessError, kPermissionDenied, kPermissionDenied, kFileNotFound,
     kFileNotFound, kFileNotFound, kFileNotFound, kDeviceIOError, kFileNotFound, kFileNotFound, kBadFileName,
     kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable, kOutOfMemory, kFileNotFound},
    // Rename: refused or existing is kFileAlreadyExists, across file systems kRenameAcrossDisks,
    // other kIllegalFunctionCall.
    {kFileNotFound, kPathNotFound, kFileAlreadyExists, kPermissionDenied, kPermissionDenied, kFileAlreadyExists,
     kIllegalFunctionCall, kIllegalFunctionCall, kIllegalFunctionCall, kDeviceIOError, kRenameAcrossDisks,
     kFileAlreadyExists, kBadFileName, kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable, kOutOfMemory,
     kIllegalFunctionCall},
    // CurrentDirectory: a current directory that cannot be had is kDeviceUnavailable, unless a device failed.
    {kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kPermissionDenied, kPermissionDenied,
     kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceIOError, kDeviceUnavailable,
     kDeviceUnavailable, kDeviceUnavailable, kDiskNotReady, kDiskMediaError, kDiskNotReady, kDeviceUnavailable,
     kOutOfMemory, kDeviceUnavailable},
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
    case ENOMEM:
    case ENOBUFS: return FailureKind::OutOfMemory;
    default: return FailureKind::Other;
  }
}

uint16_t FileErrorNumber(FileOperation operation, FailureKind kind) {
  return kNumbers[static_cast<int>(operation)][static_cast<int>(kind)];
}

void RaiseFileError(FileOperation operation, int errnoValue, bool directoryMissing) {
  RaiseError(FileErrorNumber(operation, errnoValue, directoryMissing));
}
