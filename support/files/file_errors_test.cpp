/*
 * Checks the error number given for each listed pair of file operation and host errno, and that
 * running out of memory gives one number everywhere. An errno is first reduced to a kind of
 * failure, which then picks a column in the operation's row, so a wrong number can come from
 * either step. The expected numbers are written as literals and not through the named constants,
 * so a changed constant shows up here as well.
 */
#include "support/files/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Op = FileOperation;

// One expected result. The same errno needs a row for each operation that treats it differently:
// ENOSPC is 67 when opening for output, 61 when writing to a disk file, 57 on a character device,
// 27 on a printer and 5 when renaming.
struct Expectation {
  Op operation;
  // A host errno value. Those without a case of their own, such as ELOOP, EINVAL, EPIPE and
  // EMLINK, test the operation's last column, the one for other failures.
  int error;
  // Matters for ENOENT alone: opening for input then gives 76 instead of 53. ENOTDIR means a
  // missing directory by itself, so its rows give 76 with false. Search gives 53 even with true.
  bool directoryMissing;
  // The number the program sees, for example 74 for EXDEV in a rename.
  uint16_t number;
};

// Written from the rules of each operation, errno by errno.
const Expectation kExpected[] = {
    // Opening for input.
    {Op::OpenInput, ENOENT, false, 53},
    {Op::OpenInput, ENOENT, true, 76},
    {Op::OpenInput, ENOTDIR, false, 76},
    {Op::OpenInput, EACCES, false, 75},
    {Op::OpenInput, EPERM, false, 75},
    {Op::OpenInput, EISDIR, false, 75},
    {Op::OpenInput, EBUSY, false, 70},
    {Op::OpenInput, EROFS, false, 70},
    {Op::OpenInput, EMFILE, false, 53},
    {Op::OpenInput, ENFILE, false, 53},
    {Op::OpenInput, EIO, false, 57},
    {Op::OpenInput, ENAMETOOLONG, false, 64},
    {Op::OpenInput, ENOMEDIUM, false, 71},
    {Op::OpenInput, EMEDIUMTYPE, false, 72},
    {Op::OpenInput, ENXIO, false, 68},
    {Op::OpenInput, ELOOP, false, 53},
    // Opening for output.
    {Op::OpenOutput, ENOENT, false, 53},
    {Op::OpenOutput, ENOENT, true, 76},
    {Op::OpenOutput, ENOTDIR, false, 76},
    {Op::OpenOutput, EACCES, false, 75},
    {Op::OpenOutput, EISDIR, false, 75},
    {Op::OpenOutput, ETXTBSY, false, 70},
    {Op::OpenOutput, EROFS, false, 70},
    {Op::OpenOutput, ENOSPC, false, 67},
    {Op::OpenOutput, EDQUOT, false, 67},
    {Op::OpenOutput, EMFILE, false, 67},
    {Op::OpenOutput, EIO, false, 57},
    {Op::OpenOutput, ENAMETOOLONG, false, 64},
    {Op::OpenOutput, ELOOP, false, 67},
    // Opening for append.
    {Op::OpenAppend, ENOENT, false, 53},
    {Op::OpenAppend, ENOENT, true, 76},
    {Op::OpenAppend, EACCES, false, 75},
    {Op::OpenAppend, EISDIR, false, 75},
    {Op::OpenAppend, EROFS, false, 70},
    {Op::OpenAppend, ENOSPC, false, 67},
    {Op::OpenAppend, EMFILE, false, 75},
    {Op::OpenAppend, ENFILE, false, 75},
    {Op::OpenAppend, EIO, false, 57},
    {Op::OpenAppend, ELOOP, false, 75},
    // Opening a device word's host device.
    {Op::OpenDevice, ENOENT, false, 68},
    {Op::OpenDevice, ENXIO, false, 68},
    {Op::OpenDevice, ENODEV, false, 68},
    {Op::OpenDevice, EACCES, false, 75},
    {Op::OpenDevice, EBUSY, false, 70},
    {Op::OpenDevice, EIO, false, 57},
    {Op::OpenDevice, ETIMEDOUT, false, 24},
    // Reading a disk file.
    {Op::Read, EACCES, false, 75},
    {Op::Read, EISDIR, false, 75},
    {Op::Read, EAGAIN, false, 70},
    {Op::Read, EIO, false, 57},
    {Op::Read, ENOMEDIUM, false, 71},
    {Op::Read, EINVAL, false, 75},
    // Writing out to a disk file.
    {Op::Write, ENOSPC, false, 61},
    {Op::Write, EDQUOT, false, 61},
    {Op::Write, EFBIG, false, 61},
    {Op::Write, EACCES, false, 75},
    {Op::Write, ENOLCK, false, 70},
    {Op::Write, EROFS, false, 70},
    {Op::Write, EIO, false, 57},
    {Op::Write, EMEDIUMTYPE, false, 72},
    {Op::Write, EINVAL, false, 75},
    // Character devices.
    {Op::DeviceRead, EIO, false, 57},
    {Op::DeviceRead, EACCES, false, 57},
    {Op::DeviceRead, ETIMEDOUT, false, 24},
    {Op::DeviceRead, ENXIO, false, 68},
    {Op::DeviceWrite, EIO, false, 57},
    {Op::DeviceWrite, ENOSPC, false, 57},  // /dev/full is not a printer
    {Op::PrinterWrite, ENOSPC, false, 27},
    {Op::PrinterWrite, EIO, false, 57},
    {Op::DeviceWrite, ETIMEDOUT, false, 24},
    {Op::DeviceWrite, ENODEV, false, 68},
    {Op::DeviceWrite, EPIPE, false, 57},
    // Listing a directory for DeleteFiles.
    {Op::Search, ENOENT, true, 53},
    {Op::Search, EACCES, false, 53},
    {Op::Search, EIO, false, 57},
    // Deleting.
    {Op::Delete, EACCES, false, 75},
    {Op::Delete, EPERM, false, 75},
    {Op::Delete, ENOENT, false, 53},
    {Op::Delete, EROFS, false, 70},
    {Op::Delete, EIO, false, 57},
    {Op::Delete, EINVAL, false, 53},
    // Renaming.
    {Op::Rename, ENOENT, false, 53},
    {Op::Rename, ENOENT, true, 76},
    {Op::Rename, ENOTDIR, false, 76},
    {Op::Rename, EACCES, false, 58},
    {Op::Rename, EPERM, false, 58},
    {Op::Rename, EEXIST, false, 58},
    {Op::Rename, EXDEV, false, 74},
    {Op::Rename, EROFS, false, 70},
    {Op::Rename, EIO, false, 57},
    {Op::Rename, ENAMETOOLONG, false, 64},
    {Op::Rename, ENOSPC, false, 5},
    {Op::Rename, EINVAL, false, 5},
    {Op::Rename, EMLINK, false, 5},
    // Finding the current directory: 68 unless a device failed.
    {Op::CurrentDirectory, ENOENT, false, 68},
    {Op::CurrentDirectory, EACCES, false, 68},
    {Op::CurrentDirectory, EMFILE, false, 68},
    {Op::CurrentDirectory, ENOSPC, false, 68},
    {Op::CurrentDirectory, EIO, false, 57},
    {Op::CurrentDirectory, EROFS, false, 70},
    {Op::CurrentDirectory, ENOMEDIUM, false, 71},
};

// The list is a selection and not the whole table, so a new operation or kind of failure is
// covered only once rows for it are added to kExpected.
TEST(FileErrors, NumberByOperationAndErrno) {
  for (const Expectation& e : kExpected) {
    // An int does not convert to the scoped enum FailureKind, so this calls the overload that
    // takes an errno and runs both steps. A mismatch does not stop the loop, and the message gives
    // the operation as its position in FileOperation, counted from 0.
    EXPECT_EQ(FileErrorNumber(e.operation, e.error, e.directoryMissing), e.number)
        << "operation " << static_cast<int>(e.operation) << ", errno " << e.error
        << (e.directoryMissing ? " (directory missing)" : "");
  }
}

// Memory the host runs out of is 7 in every operation, never the number of
// a file error (a directory listing that ran out while a name was looked
// up read as a missing file).
TEST(FileErrors, OutOfMemoryIs7InEveryOperation) {
  // Walks the enumerators by value, which works because they are consecutive from 0.
  // CurrentDirectory must stay the last one, or this bound and the table's own row count have to
  // move with it. The 13 operations, two errno values and two flags make 52 checks.
  for (int operation = 0; operation <= static_cast<int>(Op::CurrentDirectory); ++operation) {
    // Both values belong to the same kind of failure, so they share one column.
    for (int error : {ENOMEM, ENOBUFS}) {
      // The flag must change nothing here, since it is consulted for ENOENT alone.
      for (bool directoryMissing : {false, true}) {
        // Character devices are included, although they report most other failures as 57.
        EXPECT_EQ(FileErrorNumber(static_cast<Op>(operation), error, directoryMissing), 7)
            << "operation " << operation << ", errno " << error;
      }
    }
  }
}

}  // namespace
