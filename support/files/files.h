// The file service: line-oriented text files opened under numbers 1-255.
//
// Lines are read with ReadLine (CR, or CR LF, ends a line; LF alone stays in
// the line; NUL is dropped; 1Ah ends the data) and written through the print
// list (support/files/print.h) with CR LF line ends. Under Unix line ends
// (RunSettings::lineEnds, taken by each number when it is opened) LF, or CR
// LF, ends a line, any other CR stays in it, and lines are written with LF.
// DOS names (drive, "\" or "/",
// 8.3 components) are expanded and found on the host file system without
// regard to letter case. Every failure raises its error number.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "support/base/text.h"

enum class FileMode { Input, Output, Append };

// A file's print width: 255 means lines have no limit.
constexpr int kFileWidth = 255;

// Opens `name` under `number` in `mode`.
void OpenFile(TextView name, int number, FileMode mode);

// The next line of file `number`, without its line end. The view stays valid
// until the next operation on that number.
TextView ReadLine(int number);

// True when no further line can be read from file `number`.
bool AtEndOfFile(int number);

// Registers the hook told, once for an input number, that the first line read
// from it by the CR rules holds an LF: a file with Unix line ends, read as one
// line (also when that line is too long and ends in kIllegalFunctionCall).
void SetUnixLineEndsHook(void (*hook)(int number));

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

// Shows the progress of reading input `number` on the console (see
// ShowProgress in support/console/console.h) from now until it is closed;
// not for a stream read a byte at a time (a terminal, a serial port).
void WatchReading(int number);

// What the bytes of input `number` come from: a regular file (with its size
// when it was opened), a stream read in pieces (a pipe, a FIFO, a socket),
// or another source (a terminal, a device, KYBD:), which is read line by
// line only. 52 when not open, 54 for output or append.
enum class InputSource { Other, RegularFile, Stream };
struct InputShape {
  InputSource source = InputSource::Other;
  int64_t size = 0;
};
InputShape ShapeOfInput(int number);

// Reads input `number` in bulk instead of line by line, for a reader that
// cuts the bytes into lines itself (support/files/line_pieces.h): up to
// `room` of its unread bytes into `into`, as many as one read of the host
// gives; 0 once there are none. The bytes end before the first end-of-data
// byte, and the LF a stream's last line end may still have had is passed
// over. A failing read raises as ReadLine's would (52 not open, 62 for
// output or append); AtEndOfFile and ReadLine go on behind the bytes handed
// out, so a file read to its end this way gives 62 at the next ReadLine.
// The first line is looked at for the Unix line-ends hint as ReadLine looks
// at it. For a regular file or a stream (ShapeOfInput).
size_t ReadUnreadBytes(int number, char* into, size_t room);

// Raises `error` about input `number` as ReadLine raises its own (naming the
// file): for a reader in bulk that meets what ReadLine would have raised.
[[noreturn]] void RaiseAboutInput(int number, uint16_t error);

// Counts `lines` more of input `number` read in bulk as read, for the
// progress of a watched reading (WatchReading).
void NoteLinesWorked(int number, uint64_t lines);

// Closes the listed numbers, last listed first (numbers not open are passed
// over); with no numbers, every open file.
void CloseFiles(std::initializer_list<int> numbers);
void CloseFiles();

// OpenFile(name, number, output), except that the file gets the nine permission
// bits of the existing host file `modelName` reaches (kFileNotFound when there
// is none): a file it creates has no wider bits from its creation on, and is
// written through the open that created it, so a read-only model gives a
// read-only file.
void OpenFileLike(TextView name, int number, TextView modelName);

// OpenFile(name, number, append) for a run that holds another file: the
// hold of this one is only tried (a run never waits while it holds a file).
// False, with the number free, when another process holds it: the run is to
// let go of what it holds, call PauseBeforeHoldingAgain and start over.
bool OpenFileIfFree(TextView name, int number);

// The pause before a run takes its holds again, after OpenFileIfFree was
// refused the file `name`: a short random while; said on standard error once
// the pauses pass a second, kPermissionDenied past the run's bound
// (PARELINE_WAIT).
void PauseBeforeHoldingAgain(TextView name);

// Replacing a file by one written anew (the purge), so that its name never
// reaches a partial file and its old contents are whole at every moment.
//
// OpenFileToReplace opens `name` for input under `number` and holds it for this
// run alone, as an append holds its file: another run that appends to it or
// replaces it waits until it is closed; readers do not wait. It waits itself
// while another process holds the file (kPermissionDenied past the run's
// bound). It must be a regular file: kFileNotFound when missing,
// kPathFileAccessError for a directory, a FIFO, a socket or a device, refused
// before anything opens it. When the name reaches another file once it is held
// (a run replaced it meanwhile), that one is opened instead. A device word is
// opened for input as OpenFile does.
void OpenFileToReplace(TextView name, int number);

// Puts back what a run killed between the two renames of a host without hard
// links left: no file `name`, its old file under `backupName` and its complete
// replacement beside it, whose host name says so and which file it replaced.
// The backup gets the name back (its spelling on the host as it was) and the
// replacement goes; the purge then starts afresh. When the backup is not that
// file (its size or modification time differ, or it is missing), nothing is
// touched: kFileNotFound, with a line on standard error. Nothing happens when
// `name` exists or no such replacement is there. Call it before
// OpenFileToReplace, holding no file; it waits for `backupName` as
// OpenFileToReplace waits for its file.
void RestoreCutReplacement(TextView name, TextView backupName);

// Removes what a run killed while replacing `name` left beside it: its
// unfinished or complete replacement and, when there was one, a `linkName`
// that reaches the very file `name` reaches through a hard link (the second
// name the run had given it). Call with `name` held.
void ClearUnfinishedReplacement(TextView name, TextView linkName);

// Opens for output under `number` the replacement of `name`: a new file in
// its directory under a host name no DOS name reaches, with the owner, group
// and permission bits of the file open under `modelNumber`. Closing the
// number removes it; only PutReplacement gives it the name.
void OpenReplacement(TextView name, int number, int modelNumber);

// Writes the replacement open under `number` out and closes it, gives the
// file it replaces the second name `backupName` (which must be free), then
// gives the replacement the replaced file's name. When a step fails, the
// replacement is removed and the replaced file keeps its name alone.
void PutReplacement(int number, TextView backupName);

// The number of host files in the directory of `name` that `name` reaches
// (spellings in other letter cases).
int HostSpellings(TextView name);

// Deletes the ordinary files matching `name`, whose last component may hold
// the wildcards "*" and "?".
void DeleteFiles(TextView name);

// Gives file `oldName` the name `newName`; never replaces an existing file.
void RenameFile(TextView oldName, TextView newName);

// The name as expanded: "C:\DIR\NAME.EXT", upper case; raises kBadFileName or
// kDeviceUnavailable for a malformed name as OpenFile would. `wildcard` tells
// whether it holds * or ?.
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
FileRecord& PrintTarget(int number);  // kBadFileNameOrNumber when not open or out of range, kBadFileMode input
int FileLinePosition(int number);     // bytes >= 20h since the last CR, 8 bits
int FileLinePosition(FileRecord& file);
void FileWriteBytes(int number, TextView bytes);
void FileWriteBytes(FileRecord& file, TextView bytes);
void FileLineEnd(int number);  // CR LF, or LF under Unix line ends
void FileLineEnd(FileRecord& file);

// FileWriteBytes for a block of whole lines of many bytes (the lines of a
// piece worked on another thread): the same bytes go out at the same
// moments, but what of them the host takes in one write-out is written
// straight from `bytes` rather than copied through the buffer first.
void FileWriteBlock(int number, TextView bytes);

// The bytes that end every line written to output `number`: CR LF, or LF
// under the run's Unix line ends.
TextView WrittenLineEnd(int number);

// Whether lines written to output `number` a block at a time
// (FileWriteBytes) go out as the same bytes at the same moments as the same
// lines printed one by one: true for a disk file and a stream written in
// pieces, false for the screen and a device that gets every line at its end.
bool WritesInBlocks(int number);

// Closes every open file and ignores any failure; used on the way out.
void CloseAllFilesQuietly();
