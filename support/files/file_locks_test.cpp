#include "support/files/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/base/run_settings.h"
#include "support/base/testing.h"
#include "support/files/files.h"
#include "support/files/files_testing.h"
#include "support/files/print.h"

namespace {

using files_testing::FilesTest;
using files_testing::ReadBytes;
using files_testing::WriteBytes;

class FileHolds : public FilesTest {
 protected:
  void TearDown() override {
    SetRunSettings(RunSettings{});
    if (other >= 0) close(other);
    FilesTest::TearDown();
  }

  // Another open file of B.TXT, holding its lock of `kind`.
  void HoldElsewhere(bool whole, short recordKind = F_RDLCK) {
    if (other >= 0) close(other);
    other = open("B.TXT", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (whole) {
      ASSERT_EQ(flock(other, LOCK_EX), 0);
    } else {
      struct flock range {};
      range.l_type = recordKind;
      range.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(other, F_OFD_SETLK, &range), 0);
    }
  }

  int other = -1;
};

// While the run holds a file, the hold of another is only tried: refused,
// OpenFileIfFree says so and leaves the number free, and a plain append
// open ends with 70 instead of waiting; once the first is let go, the
// second is had.
TEST_F(FileHolds, ASecondHoldIsOnlyTried) {
  WriteBytes("A.TXT", "a\r\n");
  WriteBytes("B.TXT", "b\r\n");
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "flock" : "record lock");
    HoldElsewhere(whole, F_RDLCK);
    OpenFileToReplace("A.TXT", 12);
    EXPECT_FALSE(OpenFileIfFree("B.TXT", 11));
    EXPECT_EQ(RaisedBy([] { OpenFile("B.TXT", 11, FileMode::Append); }), 70);
    close(other);
    other = -1;
    EXPECT_TRUE(OpenFileIfFree("B.TXT", 11));
    PrintTo(11);
    PrintItem("more");
    PrintEnd();
    CloseFiles({11, 12});
  }
  EXPECT_EQ(ReadBytes("B.TXT"), "b\r\nmore\r\nmore\r\n");
}

// Holding nothing, a run waits, as long as its bound: 0 gives up at once
// with 70. A reader's record lock stands in the way of an append, which
// writes, and not of a purge's hold of its target, which only reads.
TEST_F(FileHolds, BoundedWaitsEndWith70) {
  WriteBytes("B.TXT", "b\r\n");
  RunSettings settings;
  settings.lockWaitSeconds = 0;
  SetRunSettings(settings);
  HoldElsewhere(true);
  EXPECT_EQ(RaisedBy([] { OpenFile("B.TXT", 3, FileMode::Append); }), 70);
  EXPECT_EQ(RaisedBy([] { OpenFileToReplace("B.TXT", 12); }), 70);
  HoldElsewhere(false, F_RDLCK);
  EXPECT_EQ(RaisedBy([] { OpenFile("B.TXT", 3, FileMode::Append); }), 70);
  OpenFileToReplace("B.TXT", 12);
  CloseFiles({12});
  HoldElsewhere(false, F_WRLCK);
  EXPECT_EQ(RaisedBy([] { OpenFileToReplace("B.TXT", 12); }), 70);
  close(other);
  other = -1;
  OpenFile("B.TXT", 3, FileMode::Append);
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("B.TXT"), "b\r\n");
}

}  // namespace
