/*
 * Drives the file service over real host files, FIFOs, pseudo-terminals and device paths, and
 * checks the results both through the service and by looking at the host directly. A test lays out
 * files by host name, opens them by DOS name under a number, reads or prints through that number,
 * closes it, and then compares bytes and directory listings. Refusals are mostly rows of a table,
 * each giving a call and the error number it must raise. Numbers stay open from one row to the
 * next, so a refused call must leave both its number and the files already open as they were.
 */
#include "support/files/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "support/base/testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/devices.h"
#include "support/files/devices_testing.h"
#include "support/files/files_testing.h"
#include "support/files/print.h"

namespace {

using files_testing::Exists;
using files_testing::FilesTest;
using files_testing::NamesIn;
using files_testing::ReadBytes;
using files_testing::WriteBytes;
using Names = std::vector<std::string>;

class FileService : public FilesTest {};

// Printing goes through the print list: PrintTo picks the number that the item and the end then go
// to, and PrintEnd adds the line end. "kept" therefore arrives in the file as "kept\r\n".
void WriteLine(int number, TextView text) {
  PrintTo(number);
  PrintItem(text);
  PrintEnd();
}

// Besides the error numbers, the rows fix the order of the checks. "A.B.C" with number 0 gives 64,
// so the name is judged before the number, while "SCRN:" with number 0 gives 52, so a device word
// does not get round the range check.
TEST_F(FileService, Misuse) {
  WriteBytes("IN.TXT", "line\r\n");
  OpenFile("IN.TXT", 1, FileMode::Input);
  OpenFile("OUT.TXT", 3, FileMode::Append);
  // The calls are stored and run later, in order, against number 1 open for input and 3 for
  // append. Number 5 has to stay free throughout: if one of the refused opens had taken it, the
  // later rows that expect 52 for it would fail.
  struct Case {
    const char* what;
    std::function<void()> call;
    uint16_t error;
  } cases[] = {
      {"empty name", [] { OpenFile("", 5, FileMode::Input); }, 52},
      {"number 0", [] { OpenFile("IN.TXT", 0, FileMode::Input); }, 52},
      {"number 256", [] { OpenFile("IN.TXT", 256, FileMode::Input); }, 52},
      {"number -1", [] { OpenFile("IN.TXT", -1, FileMode::Input); }, 52},
      {"a malformed name before the number", [] { OpenFile("A.B.C", 0, FileMode::Input); }, 64},
      {"a wildcard", [] { OpenFile("*.TXT", 5, FileMode::Input); }, 64},
      {"number already open", [] { OpenFile("OTHER.TXT", 1, FileMode::Output); }, 55},
      {"a device word, number 0", [] { OpenFile("SCRN:", 0, FileMode::Output); }, 52},
      {"a device word, number open", [] { OpenFile("SCRN:", 3, FileMode::Output); }, 55},
      {"ReadLine of append", [] { ReadLine(3); }, 62},
      {"ReadLine not open", [] { ReadLine(5); }, 52},
      {"ReadLine 0", [] { ReadLine(0); }, 52},
      {"ReadLine 300", [] { ReadLine(300); }, 52},
      {"AtEndOfFile of append", [] { AtEndOfFile(3); }, 54},
      {"AtEndOfFile not open", [] { AtEndOfFile(5); }, 52},
      {"PrintTo input", [] { PrintTo(1); }, 54},
      {"PrintTo not open", [] { PrintTo(5); }, 52},
      {"PrintTo 0", [] { PrintTo(0); }, 52},
      {"bytes to input", [] { FileWriteBytes(1, "x"); }, 54},
      {"a line end to a free number", [] { FileLineEnd(9); }, 52},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy(c.call), c.error) << c.what;
  // None of it disturbed the open files.
  EXPECT_EQ(ReadLine(1), "line");
  WriteLine(3, "kept");
  // The list is closed from its end: 1, 3, 1 again, then 5. The second 1 is no longer open and 5
  // never was, and both are passed over without an error.
  CloseFiles({5, 1, 3, 1});
  EXPECT_EQ(ReadBytes("OUT.TXT"), "kept\r\n");
  EXPECT_EQ(RaisedBy([] { AtEndOfFile(1); }), 52);
}

// Every failure names the file its operation concerned, by the name it was
// given, or none: a number not open names nothing, a failed open does not
// rename the number it found taken, and an error raised after an operation
// has returned names no file.
TEST_F(FileService, ErrorsNameTheFileOfTheirOperation) {
  WriteBytes("IN.TXT", "line\r\n");
  // One byte more than a text can hold, so reading this line raises 5 instead of returning a
  // shortened line.
  WriteBytes("LONG.TXT", std::string(kTextLimit + 1, 'x') + "\r\n");
  // Lower and mixed case on purpose: the expected "in.txt" and "Long.Txt" can only come from the
  // name as given, since the expanded name would be in upper case.
  OpenFile("in.txt", 1, FileMode::Input);
  OpenFile("Long.Txt", 2, FileMode::Input);
  // Takes the only line of the file, so that the next ReadLine of number 1 in the table runs past
  // the end and gives 62.
  EXPECT_EQ(ReadLine(1), "line");
  struct Case {
    const char* what;
    std::function<void()> call;
    uint16_t error;
    const char* file;
  } cases[] = {
      {"a missing file", [] { OpenFile("missing.txt", 5, FileMode::Input); }, 53, "missing.txt"},
      {"a missing directory", [] { OpenFile("NOWHERE\\X.TXT", 5, FileMode::Output); }, 76, "NOWHERE\\X.TXT"},
      {"a number taken", [] { OpenFile("OTHER.TXT", 1, FileMode::Output); }, 55, "OTHER.TXT"},
      {"reading past the end", [] { ReadLine(1); }, 62, "in.txt"},
      {"a line over the limit", [] { ReadLine(2); }, 5, "Long.Txt"},
      {"printing to an input", [] { PrintTo(1); }, 54, "in.txt"},
      {"bytes to an input", [] { FileWriteBytes(1, "x"); }, 54, "in.txt"},
      {"a number not open", [] { ReadLine(5); }, 52, ""},
      {"deleting what is not there", [] { DeleteFiles("NONE*.TXT"); }, 53, "NONE*.TXT"},
      {"renaming what is not there", [] { RenameFile("MISSING.TXT", "NEW.TXT"); }, 53, "MISSING.TXT"},
      {"an error of no file", [] { RaiseError(6); }, 6, ""},
      {"another file's name", [] { RaiseErrorAbout("NAMED.LST", 62); }, 62, "NAMED.LST"},
  };
  // The order of the rows matters. RaiseError(6) comes right after a failure that named
  // MISSING.TXT, so its empty file name shows that no name is carried over from an earlier error.
  for (const Case& c : cases) {
    RaisedError raised = RaisedAbout(c.call);
    EXPECT_EQ(raised.number, c.error) << c.what;
    EXPECT_EQ(raised.file, c.file) << c.what;
  }
  // Closed, the number names no file; opened again, the new one.
  CloseFiles({1});
  EXPECT_EQ(RaisedAbout([] { ReadLine(1); }).file, "");
  OpenFile("LONG.TXT", 1, FileMode::Input);
  EXPECT_EQ(RaisedAbout([] { ReadLine(1); }).file, "LONG.TXT");
  // The handler's leaving forgets it.
  EXPECT_EQ(ErrorFile(), "");
}

TEST_F(FileService, NumbersAreReused) {
  WriteBytes("A.TXT", "a\r\n");
  OpenFile("A.TXT", 11, FileMode::Input);
  EXPECT_EQ(ReadLine(11), "a");
  CloseFiles({11});
  // Output must empty the file. Were "b" added behind the old line, the last ReadLine would return
  // "a".
  OpenFile("A.TXT", 11, FileMode::Output);
  WriteLine(11, "b");
  CloseFiles();
  OpenFile("A.TXT", 11, FileMode::Input);
  EXPECT_EQ(ReadLine(11), "b");
}

// A missing last component gives 53 and a missing directory before it gives 76, also when a plain
// file stands in the directory's place. A directory opened as a file gives 75. On drive D: a name
// without a root gives 68 and one with a root 76.
TEST_F(FileService, FailuresOfOpen) {
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  WriteBytes("FILE.TXT", "x");
  struct Case {
    const char* name;
    FileMode mode;
    uint16_t error;
  } cases[] = {
      {"MISSING.TXT", FileMode::Input, 53},
      {"NOWHERE\\X.TXT", FileMode::Input, 76},
      {"NOWHERE\\X.TXT", FileMode::Output, 76},
      {"NOWHERE\\X.TXT", FileMode::Append, 76},
      {"FILE.TXT\\X.TXT", FileMode::Output, 76},
      {"SUB", FileMode::Input, 75},
      {"SUB", FileMode::Output, 75},
      {"SUB", FileMode::Append, 75},
      {"\\", FileMode::Input, 75},
      {".", FileMode::Append, 75},
      {"D:X.TXT", FileMode::Input, 68},
      {"D:\\X.TXT", FileMode::Input, 76},
      {"D:\\X.TXT", FileMode::Output, 76},
      {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X", FileMode::Input, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy([&] { OpenFile(c.name, 5, c.mode); }), c.error) << c.name << " " << static_cast<int>(c.mode);
    // 52 is the answer only for a number that is not open. Left open for output or append, number
    // 5 would give 54, and left open for input it would give no error.
    EXPECT_EQ(RaisedBy([] { AtEndOfFile(5); }), 52) << "number left free after " << c.name;
  }
  // The refused output and append opens must not have created anything. Expected listings are in
  // byte order, capitals before small letters.
  EXPECT_EQ(NamesIn(dir), (Names{"FILE.TXT", "SUB"}));
}

TEST_F(FileService, NamesFoundWithoutRegardToCase) {
  ASSERT_EQ(mkdir("developer", 0755), 0);
  WriteBytes(At("developer/night.lst"), "lower\r\n");
  // "developer" has nine letters and no dot. Its expansion fills the eight places of the name and
  // carries the ninth letter into the extension, which gives DEVELOPE.R.
  OpenFile("DEVELOPE.R\\NIGHT.LST", 2, FileMode::Input);
  EXPECT_EQ(ReadLine(2), "lower");
  CloseFiles();
  OpenFile(DosDir() + "\\Developer\\Night.Lst", 2, FileMode::Input);
  EXPECT_EQ(ReadLine(2), "lower");
  CloseFiles();

  // An existing file keeps its spelling; a new one is created in upper case.
  OpenFile("developer\\night.lst", 3, FileMode::Append);
  WriteLine(3, "more");
  OpenFile("developer\\pareline.err", 9, FileMode::Append);
  WriteLine(9, "record");
  CloseFiles();
  EXPECT_EQ(NamesIn(At("developer")), (Names{"PARELINE.ERR", "night.lst"}));
  EXPECT_EQ(ReadBytes(At("developer/night.lst")), "lower\r\nmore\r\n");

  // Names that are not device words are ordinary files.
  for (const char* name : {"aux.log", "con.txt", "nul", "scrn"}) {
    OpenFile(name, 4, FileMode::Output);
    WriteLine(4, name);
    CloseFiles({4});
  }
  EXPECT_EQ(NamesIn(dir), (Names{"AUX.LOG", "CON.TXT", "NUL", "SCRN", "developer"}));
}

TEST_F(FileService, ARewrittenFileKeepsTheSpellingItWasFoundUnder) {
  WriteBytes("notes.txt", "one\r\n");
  OpenFile("NOTES.TXT", 11, FileMode::Input);
  EXPECT_EQ(ReadLine(11), "one");
  CloseFiles({11});
  RenameFile("NOTES.TXT", "NOTES.BAK");
  // The rename has just freed the name, so nothing on the host shows the old spelling any more.
  // The lower case has to come from the earlier open for input; a name not met before would be
  // created as NOTES.TXT.
  OpenFile("NOTES.TXT", 11, FileMode::Output);
  WriteLine(11, "two");
  CloseFiles({11});
  EXPECT_EQ(NamesIn(dir), (Names{"NOTES.BAK", "notes.txt"}));
  EXPECT_EQ(ReadBytes("notes.txt"), "two\r\n");
  EXPECT_EQ(ReadBytes("NOTES.BAK"), "one\r\n");
}

TEST_F(FileService, OpenLikeAnotherFileTakesItsPermissionBits) {
  // Under this mask an ordinary create with 0644 would end up as 0600, so the wider bits can only
  // come from the model. The mask belongs to the whole process and is put back after the loop.
  mode_t oldMask = umask(077);
  for (mode_t bits : {0644, 0600, 0755, 0444}) {
    WriteBytes("model.bak", "m");
    ASSERT_EQ(chmod("model.bak", bits), 0);
    // Each pass has to create the file anew, since the bits given at creation are what is tested
    // here.
    std::remove("NOTES.TXT");
    OpenFileLike("notes.txt", 11, "MODEL.BAK");
    WriteLine(11, "written");  // through the open that created it, also when read-only
    CloseFiles({11});
    struct stat info;
    ASSERT_EQ(stat("NOTES.TXT", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, bits);
    EXPECT_EQ(ReadBytes("NOTES.TXT"), "written\r\n");
  }
  umask(oldMask);
  // An existing file gets the bits too; a missing model creates nothing.
  ASSERT_EQ(chmod("NOTES.TXT", 0600), 0);
  // The last pass left NOTES.TXT at 0444, which an open for output refuses, hence the 0600 first.
  // Going from 0600 to 0640 then shows that an existing file takes the model's bits.
  ASSERT_EQ(chmod("model.bak", 0640), 0);
  OpenFileLike("NOTES.TXT", 11, "MODEL.BAK");
  CloseFiles();
  struct stat info;
  ASSERT_EQ(stat("NOTES.TXT", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(RaisedBy([] { OpenFileLike("OTHER.TXT", 11, "NOMODEL.BAK"); }), 53);
  EXPECT_FALSE(Exists(At("OTHER.TXT")));
}

TEST_F(FileService, TheSameFileUnderAnotherName) {
  WriteBytes("night.lst", "listing\r\n");
  ASSERT_EQ(link("night.lst", "hard.lst"), 0);
  ASSERT_EQ(symlink(At("night.lst").c_str(), "soft.lst"), 0);
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  OpenFile("NIGHT.LST", 2, FileMode::Input);
  for (const std::string& name : Names{"night.lst", "Night.Lst", ".\\NIGHT.LST", "SUB\\..\\NIGHT.LST", "HARD.LST",
                                       "SOFT.LST", DosDir() + "\\NIGHT.LST"}) {
    // A file being read may not be opened for writing under any of its names: other letter case, a
    // detour through SUB and "..", a hard link, a symbolic link or the full path. Comparing name
    // texts would not catch the links.
    EXPECT_EQ(RaisedBy([&] { OpenFile(name, 3, FileMode::Append); }), 55) << name;
    EXPECT_EQ(RaisedBy([&] { OpenFile(name, 3, FileMode::Output); }), 55) << name;
  }
  // Input may open it twice.
  OpenFile("hard.lst", 4, FileMode::Input);
  EXPECT_EQ(ReadLine(4), "listing");
  CloseFiles();
  // The refused opens for output must have been stopped before the file was emptied.
  EXPECT_EQ(ReadBytes("night.lst"), "listing\r\n");
  EXPECT_EQ(NamesIn(dir), (Names{"SUB", "hard.lst", "night.lst", "soft.lst"}));

  EXPECT_TRUE(SameFile("HARD.LST", "night.lst"));
  // Neither file exists, so the expansions decide: the extension of NOTES.BAKX is cut to three
  // characters, which makes both names NOTES.BAK.
  EXPECT_TRUE(SameFile("NOTES.BAKX", "notes.bak"));
  EXPECT_FALSE(SameFile("NOTES.BAK", "NOTES.TXT"));
  EXPECT_FALSE(SameFile("night.lst", "D:\\NIGHT.LST"));
}

// Streams found by host name are the same file too: a FIFO given as input
// and output would feed a run its own output for ever.
TEST_F(FileService, AFifoOrDeviceReachedTwiceIsTheSameFile) {
  ASSERT_EQ(mkfifo("fifo.lst", 0644), 0);
  ASSERT_EQ(mkfifo("other.lst", 0644), 0);
  // Held open both ways here, so no open of the program waits for a peer.
  int fifo = open("fifo.lst", O_RDWR);
  int other = open("other.lst", O_RDWR);
  ASSERT_GE(fifo, 0);
  ASSERT_GE(other, 0);
  // The line is put into the FIFO beforehand, so that reading number 2 finds it there and does not
  // wait. Number 4 later shares the same FIFO and is not read, as there is only this one line.
  ASSERT_EQ(write(fifo, "line\r\n", 6), 6);
  OpenFile("FIFO.LST", 2, FileMode::Input);
  for (const std::string& name : Names{"fifo.lst", ".\\FIFO.LST", DosDir() + "\\FIFO.LST"}) {
    EXPECT_EQ(RaisedBy([&] { OpenFile(name, 3, FileMode::Append); }), 55) << name;
    EXPECT_EQ(RaisedBy([&] { OpenFile(name, 3, FileMode::Output); }), 55) << name;
  }
  EXPECT_EQ(RaisedBy([] { RenameFile("FIFO.LST", "MOVED.LST"); }), 55);
  // Input may open it twice; another FIFO is another file.
  OpenFile("fifo.lst", 4, FileMode::Input);
  OpenFile("OTHER.LST", 3, FileMode::Append);
  WriteLine(3, "other");
  EXPECT_EQ(ReadLine(2), "line");
  CloseFiles();
  char got[16] = {};
  // "other" with CR LF is seven bytes. The buffer starts out as zeros, so what was read ends in a
  // NUL for the string comparison.
  EXPECT_EQ(read(other, got, sizeof got), 7);
  EXPECT_STREQ(got, "other\r\n");

  // A character device by host name, the same.
  OpenFile("C:\\DEV\\NULL", 5, FileMode::Output);
  EXPECT_EQ(RaisedBy([] { OpenFile("c:/dev/null", 6, FileMode::Append); }), 55);
  // Input is accepted although number 5 has the device open for output; only the second open for
  // writing was refused, and it left number 6 free.
  OpenFile("c:/dev/null", 6, FileMode::Input);
  CloseFiles();
  close(fifo);
  close(other);
}

// A privileged user may write to a 0444 file as far as the host is concerned, and removing a file
// asks for rights on its directory, not on the file. Error 75 therefore has to come from the
// service looking at the permission bits itself.
TEST_F(FileService, ReadOnlyFilesWhateverThePrivilege) {
  WriteBytes("LOCKED.TXT", "old\r\n");
  ASSERT_EQ(chmod("LOCKED.TXT", 0444), 0);
  EXPECT_EQ(RaisedBy([] { OpenFile("LOCKED.TXT", 3, FileMode::Output); }), 75);
  EXPECT_EQ(RaisedBy([] { OpenFile("LOCKED.TXT", 3, FileMode::Append); }), 75);
  EXPECT_EQ(RaisedBy([] { DeleteFiles("LOCKED.TXT"); }), 75);
  EXPECT_EQ(RaisedBy([] { DeleteFiles("*.TXT"); }), 75);
  OpenFile("LOCKED.TXT", 1, FileMode::Input);
  EXPECT_EQ(ReadLine(1), "old");
  CloseFiles();
  EXPECT_EQ(ReadBytes("LOCKED.TXT"), "old\r\n");
}

// A host file whose expansion drops characters is never reached as a file:
// opening, creating or deleting NOTES.BAK must not touch notes.bakup. A
// directory still is (/home/developer as DEVELOPE.R, long names shortened).
TEST_F(FileService, ShortenedHostNamesAreNotFiles) {
  WriteBytes("notes.bakup", "user's\r\n");
  WriteBytes("developer", "whole\r\n");
  ASSERT_EQ(mkdir("archives2024", 0755), 0);
  WriteBytes("archives2024/old.lst", "a\r\n");
  EXPECT_EQ(RaisedBy([] { OpenFile("NOTES.BAK", 1, FileMode::Input); }), 53);
  EXPECT_EQ(RaisedBy([] { DeleteFiles("NOTES.BAK"); }), 53);
  EXPECT_EQ(RaisedBy([] { DeleteFiles("*.BAK"); }), 53);
  // Creates NOTES.BAK as a second file. Had the name reached notes.bakup, the final listing would
  // lack the new one.
  OpenFile("NOTES.BAK", 2, FileMode::Append);
  CloseFiles();
  // Nothing is lost in expanding "developer" to DEVELOPE.R, so even a plain file is reached.
  // "archives2024" loses its last digit in ARCHIVES.202, which is accepted only because it is a
  // directory.
  OpenFile("DEVELOPE.R", 3, FileMode::Input);
  EXPECT_EQ(ReadLine(3), "whole");
  OpenFile("ARCHIVES.202\\OLD.LST", 4, FileMode::Input);
  EXPECT_EQ(ReadLine(4), "a");
  CloseFiles();
  EXPECT_EQ(ReadBytes("notes.bakup"), "user's\r\n");
  EXPECT_EQ(NamesIn(dir), (Names{"NOTES.BAK", "archives2024", "developer", "notes.bakup"}));
}

TEST_F(FileService, DeleteWithWildcards) {
  for (const char* name : {"a.bak", "B.BAK", "c.Bak", "keep.txt", "d.bakx", "long-name.bak", "notes"}) {
    WriteBytes(name, "x");
  }
  ASSERT_EQ(mkdir("DIR.BAK", 0755), 0);
  DeleteFiles("*.bak");
  // Matched by their expansions; d.bakx would expand to D.BAK only by losing
  // a character, so it is never taken for one; long-name.bak has none.
  EXPECT_EQ(NamesIn(dir), (Names{"DIR.BAK", "d.bakx", "keep.txt", "long-name.bak", "notes"}));
  EXPECT_EQ(RaisedBy([] { DeleteFiles("*.BAK"); }), 53);  // only a directory matches
  WriteBytes("e.bak", "x");
  WriteBytes("ee.bak", "x");
  // "?" stands for a single character here: e.bak goes and ee.bak stays. In the next call it takes
  // the last letter of "notes".
  DeleteFiles("?.BAK");
  DeleteFiles("NOTE?");
  DeleteFiles("KEEP.TXT");
  EXPECT_EQ(NamesIn(dir), (Names{"DIR.BAK", "d.bakx", "ee.bak", "long-name.bak"}));

  // Deleting reports a missing directory, or a rooted path on D:, as 53, where opening the same
  // name gives 76. D: without a root is still 68, and a malformed name still 64.
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {
      {"NOTHING.TXT", 53}, {"*.XYZ", 53},   {"NOWHERE\\*.*", 53}, {"NOWHERE\\X.TXT", 53}, {"DIR.BAK", 53},
      {"D:\\X.TXT", 53},   {"D:X.TXT", 68}, {"A.B.C", 64},        {"*\\X.TXT", 53},       {".", 53},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy([&] { DeleteFiles(c.name); }), c.error) << c.name;
}

TEST_F(FileService, DeleteStopsAtAnOpenFile) {
  for (const char* name : {"1.LOG", "2.LOG", "3.LOG"}) WriteBytes(name, "x");
  OpenFile("2.LOG", 4, FileMode::Input);
  EXPECT_EQ(RaisedBy([] { DeleteFiles("*.LOG"); }), 55);
  EXPECT_TRUE(Exists(At("2.LOG")));
  // The order in which the matches are deleted is not fixed. If 2.LOG comes up first all three
  // files remain, if last only that one, so any count from 1 to 3 is right.
  size_t left = NamesIn(dir).size();
  EXPECT_GE(left, 1u);
  EXPECT_LE(left, 3u);
  CloseFiles();
  DeleteFiles("*.LOG");
  EXPECT_TRUE(NamesIn(dir).empty());
}

TEST_F(FileService, Rename) {
  WriteBytes("OLD.TXT", "contents");
  WriteBytes("exists.txt", "other");
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  RenameFile("old.txt", "SUB\\NEW.TXT");
  EXPECT_EQ(ReadBytes(At("SUB/NEW.TXT")), "contents");
  EXPECT_FALSE(Exists(At("OLD.TXT")));

  // A target that exists gives 58, even when it is the source itself in another letter case.
  // Moving from C: to D: gives 74, but with both names on D: the missing source directory is met
  // first and gives 76. Directories are not renamed: 58.
  struct Case {
    const char* from;
    const char* to;
    uint16_t error;
  } cases[] = {
      {"SUB\\NEW.TXT", "EXISTS.TXT", 58},  // never replaces, whatever the spelling
      {"SUB\\NEW.TXT", "exists.txt", 58},
      {"SUB\\NEW.TXT", "SUB\\new.txt", 58},
      {"MISSING.TXT", "X.TXT", 53},
      {"NOWHERE\\A.TXT", "X.TXT", 76},
      {"SUB\\NEW.TXT", "NOWHERE\\X.TXT", 76},
      {"SUB\\NEW.TXT", "*.TXT", 64},
      {"SUB\\*.TXT", "X.TXT", 64},
      {"SUB\\NEW.TXT", "D:\\X.TXT", 74},
      {"D:\\A.TXT", "D:\\X.TXT", 76},
      {"SUB\\NEW.TXT", "D:X.TXT", 68},
      {"SUB\\NEW.TXT", "A.B.C", 64},
      {"SUB", "DIR2", 58},
      {".", "DIR2", 58},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy([&] { RenameFile(c.from, c.to); }), c.error) << c.from << " " << c.to;
  EXPECT_EQ(ReadBytes("exists.txt"), "other");
  EXPECT_EQ(ReadBytes(At("SUB/NEW.TXT")), "contents");
  EXPECT_EQ(NamesIn(dir), (Names{"SUB", "exists.txt"}));

  OpenFile("SUB\\NEW.TXT", 12, FileMode::Input);
  EXPECT_EQ(RaisedBy([] { RenameFile("SUB\\NEW.TXT", "X.TXT"); }), 55);
  // The target exists and is open as well. That it is open counts first, so the error is 55 and
  // not the 58 of a closed target.
  EXPECT_EQ(RaisedBy([] { RenameFile("EXISTS.TXT", "SUB\\NEW.TXT"); }), 55);
}

TEST_F(FileService, RenameAcrossFileSystems) {
  struct stat here, shm;
  // A host rename works only within one file system, so the test needs two directories with
  // different device numbers and is skipped where /dev/shm is missing or on the same one.
  if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  WriteBytes("MOVE.TXT", "x");
  // The leaf is in upper case because new files are created that way, so the later look into
  // /dev/shm checks the very spelling a wrongly made file would have.
  std::string target = "C:\\DEV\\SHM\\" + scratch->UpperLeaf();
  EXPECT_EQ(RaisedBy([&] { RenameFile("MOVE.TXT", target); }), 74);
  EXPECT_TRUE(Exists(At("MOVE.TXT")));
  EXPECT_FALSE(Exists("/dev/shm/" + scratch->UpperLeaf()));
}

TEST_F(FileService, DeviceWords) {
  struct Case {
    const char* name;
    FileMode mode;
    uint16_t error;
  } cases[] = {
      {"PIPE:", FileMode::Input, 68},  {"pipe:", FileMode::Output, 68}, {"PIPE:", FileMode::Append, 68},
      {"LPT1:", FileMode::Append, 54}, {"LPT2:", FileMode::Input, 54},  {"KYBD:", FileMode::Output, 54},
      {"KYBD:", FileMode::Append, 54}, {"SCRN:", FileMode::Input, 54},  {"CONS:", FileMode::Append, 54},
  };
  // 68 stands for a device that is not available, 54 for one that exists but not in this mode,
  // such as writing to the keyboard. Either way number 6 must stay free for the next row.
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy([&] { OpenFile(c.name, 6, c.mode); }), c.error) << c.name;
    EXPECT_EQ(RaisedBy([] { AtEndOfFile(6); }), 52);
  }
  // A printer the host does not have.
  SetDeviceHostPath(DeviceWord::Lpt3, "/dev/no-such-printer");
  EXPECT_EQ(RaisedBy([] { OpenFile("LPT3:", 6, FileMode::Output); }), 68);
  SetDeviceHostPath(DeviceWord::Lpt3, nullptr);
}

// A pseudo-terminal stands in for a serial port.
class Terminal {
 public:
  // The other side of the terminal can be opened only after grantpt and unlockpt. If a step fails
  // the path stays empty, which the tests check before going on. O_NOCTTY keeps the terminal from
  // becoming the controlling terminal of the test process.
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // The terminal's settings as another handle sees them.
  struct termios Settings() const {
    // Settings belong to the terminal and not to a handle, so a fresh handle shows what the
    // service has set through its own.
    struct termios settings {};
    int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(fd, &settings);
    close(fd);
    return settings;
  }
  // Does a single read of at most 256 bytes. It waits while nothing has arrived, unless the master
  // was made non-blocking; a failed read gives an empty string.
  std::string Received() const {
    char bytes[256];
    ssize_t n = read(master_, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
  }
  void Send(const std::string& bytes) const {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  std::string path_;
};

TEST_F(FileService, SerialPortWithParameters) {
  Terminal port;
  ASSERT_FALSE(port.path().empty());
  // Keep the slave open so the settings survive between handles.
  int keep = open(port.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  struct termios before = port.Settings();
  // The terminal has to start in line mode, or the checks that opening turns this off and closing
  // turns it on again would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);

  SetDeviceHostPath(DeviceWord::Com1, port.path().c_str());
  OpenFile("COM1:9600,N,8,1", 6, FileMode::Append);
  struct termios during = port.Settings();
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
  EXPECT_FALSE(during.c_lflag & ICANON);
  // With output processing on, a terminal may turn LF into CR LF, and the line below could arrive
  // as "AT\r\r\n".
  EXPECT_FALSE(during.c_oflag & OPOST);
  // Unlike a disk file, a port in use is refused for input too, and COM1: is the same port with or
  // without its parameters.
  EXPECT_EQ(RaisedBy([] { OpenFile("com1:", 7, FileMode::Input); }), 55);
  EXPECT_EQ(RaisedBy([] { ReadLine(6); }), 62);  // append on a device is output

  WriteLine(6, "AT\x1A");  // sent at the line end, without the end-of-data byte
  EXPECT_EQ(port.Received(), "AT\r\n");
  CloseFiles({6});
  struct termios after = port.Settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  OpenFile("COM1:", 6, FileMode::Input);
  // A line ends at its CR without waiting for the next byte; an LF that
  // follows belongs to that line end.
  port.Send("OK\r");
  EXPECT_EQ(ReadLine(6), "OK");
  port.Send("\nNEXT\r");
  EXPECT_EQ(ReadLine(6), "NEXT");
  CloseFiles({6});
  SetDeviceHostPath(DeviceWord::Com1, nullptr);
  close(keep);
}

// A terminal reached by name is the console: what is printed to it goes
// through the screen channel (here a redirected console, a file), never to
// the terminal itself, and its settings stay as they were; append is
// accepted as for any character device.
TEST_F(FileService, TerminalByPathGoesThroughTheConsole) {
  Terminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  int keep = open(terminal.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  struct termios before = terminal.Settings();
  int screen = open("SCREEN.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(screen, 0);
  // From here on the console writes to SCREEN.OUT, so anything that shows up on the terminal
  // itself must have gone round the screen channel.
  ResetConsole(screen, false);
  // /dev/pts/N reached through its DOS name.
  std::string name = "C:" + terminal.path();
  OpenFile(name, 8, FileMode::Output);
  // A second open for writing to the same device is not refused with 55 here, since both numbers
  // print through the one console.
  OpenFile(name, 9, FileMode::Append);
  struct termios during = terminal.Settings();
  EXPECT_EQ(during.c_lflag, before.c_lflag);
  EXPECT_EQ(during.c_oflag, before.c_oflag);
  EXPECT_EQ(during.c_iflag, before.c_iflag);
  WriteLine(8, "\x1b]0;title\a");
  WriteLine(9, "second");
  CloseFiles();
  // The console has to let go of the descriptor before it is closed, or later output would go to a
  // closed one.
  ResetConsole(STDOUT_FILENO, false);
  close(screen);
  int flags = fcntl(terminal.master(), F_GETFL);
  // Nothing is expected on the terminal, and a blocking read would wait for ever. Non-blocking, it
  // fails at once and Received gives the empty string.
  fcntl(terminal.master(), F_SETFL, flags | O_NONBLOCK);
  EXPECT_EQ(terminal.Received(), "");
  EXPECT_EQ(ReadBytes("SCREEN.OUT"), "\x1b]0;title\a\r\nsecond\r\n");
  close(keep);
}

}  // namespace
