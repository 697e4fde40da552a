// The error numbers of the file service's host failures. The number depends
// on the operation that failed; errno tells only the kind of failure. Both
// meet in one table (file_errors.cpp).
#pragma once

#include <cstdint>

// What the file service was doing when the host call failed.
enum class FileOperation {
  OpenInput,         // opening a disk file for input
  OpenOutput,        // opening or creating a disk file for output
  OpenAppend,        // opening or creating a disk file for append
  OpenDevice,        // opening a device word's host device
  Read,              // reading a disk file
  Write,             // writing out to a disk file (and its cuts)
  DeviceRead,        // reading a character device
  DeviceWrite,       // writing to a character device
  PrinterWrite,      // writing to a printer, which reports running out of paper as ENOSPC
  Search,            // listing a directory for DeleteFiles
  Delete,            // deleting a file
  Rename,            // renaming a file
  CurrentDirectory,  // finding the current directory, for a name without a root
};

// The kinds of failure the host reports.
enum class FailureKind {
  NoFile,          // ENOENT: the file itself is missing
  NoDirectory,     // ENOENT for a directory of the path, ENOTDIR
  Refused,         // EACCES, EPERM
  Sharing,         // a sharing or lock violation: EBUSY, ETXTBSY, EAGAIN, ENOLCK
  WriteProtected,  // EROFS
  IsDirectory,     // EISDIR
  Full,            // ENOSPC, EDQUOT
  TooLarge,        // EFBIG
  TooMany,         // EMFILE, ENFILE
  DeviceError,     // EIO
  CrossDevice,     // EXDEV
  Exists,          // EEXIST, ENOTEMPTY
  NameTooLong,     // ENAMETOOLONG
  NoMedium,        // ENOMEDIUM
  UnknownMedium,   // EMEDIUMTYPE
  Timeout,         // ETIMEDOUT
  NoDevice,        // ENXIO, ENODEV
  OutOfMemory,     // ENOMEM, ENOBUFS: the host ran out of memory for the call
  Other,           // anything else
};

// The kind of an errno value; `directoryMissing` tells ENOENT for a
// directory of the path from ENOENT for the file.
FailureKind KindOfFailure(int errnoValue, bool directoryMissing = false);

// The error number of a failure of that kind in that operation.
uint16_t FileErrorNumber(FileOperation operation, FailureKind kind);
inline uint16_t FileErrorNumber(FileOperation operation, int errnoValue, bool directoryMissing = false) {
  return FileErrorNumber(operation, KindOfFailure(errnoValue, directoryMissing));
}

// Raises the error number of that failure.
[[noreturn]] void RaiseFileError(FileOperation operation, int errnoValue, bool directoryMissing = false);
