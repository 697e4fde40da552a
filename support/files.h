// The file service: line-oriented text files opened under numbers 1-255.
//
// Lines are read with ReadLine (CR, or CR LF, ends a line; LF alone stays in
// the line; NUL is dropped; 1Ah ends the data) and written through the print
// list (support/print.h) with CR LF line ends. DOS names (drive, "\" or "/",
// 8.3 components) are expanded and found on the host file system without
// regard to letter case. Every failure raises its error number.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "support/text.h"

enum class FileMode { Input, Output, Append };

// A file's print width: 255 means lines have no limit.
constexpr int kFileWidth = 255;

// Opens `name` under `number` in `mode`.
void OpenFile(TextView name, int number, FileMode mode);

// The next line of file `number`, without its line end. The view stays valid
// until the next operation on that number.
TextView ReadLine(int number);

// -1 when no further line can be read from file `number`, 0 otherwise.
int16_t AtEndOfFile(int number);

// The raw bytes of input `number` that the next lines are read from, so that
// a search can go through them ahead of the lines: from the next line's
// start to the end of the piece in the buffer, its end-of-data byte or its
// first NUL, whichever comes first; and the count of pieces read into the
// buffer. As long as PiecesRead gives the same count, a line read later
// whose view lies inside these bytes is a view of them, unchanged.
struct UnreadBytes {
  TextView bytes;
  uint64_t piece;
};
UnreadBytes PeekUnread(int number);
uint64_t PiecesRead(int number);

// Closes the listed numbers, last listed first (numbers not open are passed
// over); with no numbers, every open file.
void CloseFiles(std::initializer_list<int> numbers);
void CloseFiles();

// OpenFile(name, number, output), except that the file gets the nine
// permission bits of the existing host file `modelName` reaches (53 when
// there is none): a file it creates has no wider bits from its creation on,
// and is written through the open that created it, so a read-only model
// gives a read-only file. Used where a file is written anew in place of
// another (the purge).
void OpenFileLike(TextView name, int number, TextView modelName);

// Deletes the ordinary files matching `name`, whose last component may hold
// the wildcards "*" and "?".
void DeleteFiles(TextView name);

// Gives file `oldName` the name `newName`; never replaces an existing file.
void RenameFile(TextView oldName, TextView newName);

// The name as expanded: "C:\DIR\NAME.EXT", upper case; raises 64 or 68 for
// a malformed name as OpenFile would. `wildcard` tells whether it holds * or ?.
struct ExpandedName {
  Text text;
  bool wildcard = false;
};
ExpandedName ExpandName(TextView name);

// True when the two names reach the same host file (or would, when absent).
// A host failure while looking them up raises as opening for input would.
bool SameFile(TextView firstName, TextView secondName);

// The file channel of the print list, by number or by the record of an open
// output number (good until the number is closed or freed by a failure).
struct FileRecord;
FileRecord& PrintTarget(int number);        // 52 not open or out of range, 54 input
int FileLinePosition(int number);           // bytes >= 20h since the last CR, 8 bits
int FileLinePosition(FileRecord& file);
void FileWriteBytes(int number, TextView bytes);
void FileWriteBytes(FileRecord& file, TextView bytes);
void FileLineEnd(int number);               // CR LF
void FileLineEnd(FileRecord& file);

// Closes every open file and ignores any failure; used on the way out.
void CloseAllFilesQuietly();
