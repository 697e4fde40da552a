// The open-file records of the file service, one per open file number, and
// the pieces that reading, writing and closing share. Internal to the file
// service (support/files/files*.cpp); callers hold only numbers.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/base/errors.h"
#include "support/files/devices.h"
#include "support/files/file_errors.h"
#include "support/files/files.h"

// The size of the pieces in which a disk file is read and written: few
// enough system calls per line, and a piece that still sits in the
// processor's caches (the measurements are in bench/README.md).
constexpr size_t kFileBufferSize = 256 * 1024;

// The buffer a disk file written in pieces grows to once it has filled its
// first one. Its write-outs end at line ends, so the file grows at offsets
// that fall anywhere in a page, and the host's page cache then keeps the
// growing end of the file in small pieces, at a cost for each write-out
// that larger pieces make small per byte (bench/README.md). Small files
// (the logs) never fill the first buffer and never ask for this one.
constexpr size_t kOutputBufferSize = 2 << 20;

// Bytes behind the end of every buffer, so that vector loads of up to 64
// bytes from any byte inside it stay in memory the record owns. Reading
// makes the bytes behind the data it holds defined; what such loads read
// past the data is ignored.
constexpr size_t kBufferSlack = 64;

// A disk file that fills its buffer has its disk space reserved this far
// ahead of what it has written (the space behind its end is given back at
// the close), so that the file system assigns it in large steps instead of
// page by page as the bytes are written (bench/README.md).
constexpr off_t kReserveAhead = 1 << 20;

// A pipe read or written in pieces has its buffer enlarged to this size
// (where the host allows), so that a full piece passes in one read or
// write instead of waiting for the other end at every 64 KiB.
constexpr int kPipeSize = 1 << 20;

// Reading finds the line ends (CRs, or LFs under Unix line ends) of the
// unread data a span of this many bytes at a time, ahead of the lines, and
// keeps their positions: a line then costs a look-up instead of a search
// whose length varies with it.
constexpr size_t kLineEndSpan = 4096;
// Room in the position table: every byte of a span a line end, and the positions
// the finder stores unconditionally behind the last one.
constexpr size_t kLineEndRoom = kLineEndSpan + 8;

// The end-of-data byte: reading ends at it, appending writes over it.
constexpr char kEndOfData = 0x1A;

// What stands behind a number.
enum class FileKind {
  Disk,      // a regular file
  Device,    // a character device (or another stream) reached by path or device word
  Screen,    // "SCRN:" or "CONS:": the console's screen channel
  Keyboard,  // "KYBD:": standard input
};

struct FileRecord {
  int number = 0;
  FileMode mode = FileMode::Input;  // a device opened for append is recorded as output
  FileKind kind = FileKind::Disk;
  DeviceWord device = DeviceWord::None;
  bool printer = false;  // a printer: running out of paper is kOutOfPaper
  // Lines end at LF (a CR directly before it belongs to the line end) and
  // are written with LF: the run's line ends when the number was opened.
  bool unixLineEnds = false;
  int handle = -1;
  bool ownsHandle = true;  // false for standard input
  dev_t hostDevice = 0;    // identity of a disk file, for the already-open tests
  ino_t hostInode = 0;
  off_t hostSize = 0;       // a disk file's size when it was opened (ShapeOfInput)
  bool identified = false;  // a stream reached by host name (not a terminal) with its identity set
  bool held = false;        // the run holds the file (support/files/file_locks.h) until it is closed

  // One buffer: input holds the current line and the unread data; output
  // holds the bytes waiting to be written.
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  size_t piece = 0;  // bytes asked of the host per read
  // Output: the waiting bytes go out at every line end (a terminal, a
  // printer, a serial line, another character device, and the pipe the
  // screen writes to, so that its lines keep their place among the
  // screen's). Other streams are written out in pieces, as a disk file.
  bool eachLine = false;
  // Output: a duplicate of standard output (1) or standard error (2), 0
  // for none. Its waiting bytes are written out, all of them, before the
  // console or the standard-error line writes (BeforeStandardWrite).
  int standardStream = 0;
  // Input: standard input in pieces, seekable: the bytes read ahead of the
  // last line handed out are given back to it, so that a later reader of
  // standard input finds them.
  bool givesBack = false;

  // Input. The unread data is [position, limit); `limit` is the end-of-data
  // byte when `endMarkSeen`, else the end of what was read. `nextNul` is the
  // first NUL in [position, limit), or `limit`.
  size_t fill = 0;
  size_t position = 0;
  size_t limit = 0;
  size_t nextNul = 0;
  bool endMarkSeen = false;
  bool dataRemains = true;
  bool lfPending = false;  // a stream's line ended at a CR: one LF may still follow
  bool firstLine = true;   // no line handed out yet (the Unix line-ends hint looks at it)
  // The positions of the line-end bytes (CR, or LF under Unix line ends) in
  // the span of the unread data indexed last, which ends at `indexedTo`, in
  // order, the next to hand out at `endsNext`. Every read starts the index
  // anew.
  std::unique_ptr<uint32_t[]> lineEnds;
  uint32_t endsNext = 0;
  uint32_t endsCount = 0;
  size_t indexedTo = 0;
  uint64_t piecesRead = 0;  // reads into the buffer so far (PiecesRead)
  // The reading's progress is shown on the console (WatchReading): the
  // bytes read, the line ends indexed (counted a span at a time, not per
  // line), and the file's size once it is asked for (-2 before, -1 when it
  // has none); read in bulk, the lines its reader has worked
  // (NoteLinesWorked).
  bool watched = false;
  uint64_t bytesRead = 0;
  uint64_t lineEndsIndexed = 0;
  int64_t size = -2;
  uint64_t linesWorked = 0;

  // Output and append.
  size_t waiting = 0;
  bool truncatePending = false;
  // The line position is counted when it is asked for, not per item:
  // `linePosition` is the position behind the first `counted` waiting
  // bytes, and the bytes after them are counted on demand.
  uint8_t linePosition = 0;
  size_t counted = 0;
  off_t appendStart = -1;  // append began at an end-of-data byte here, with old bytes behind
                           // it; the file is cut behind the mark before its first byte is
                           // written over the mark (then -1)
  off_t written = 0;       // the file offset behind the last byte written out
  off_t reservedTo = 0;    // disk space is reserved up to here (0: none)
  bool reserving = true;   // false once the host has refused a reservation
  // A replacement (OpenReplacement): its own host path, removed when it is
  // closed before PutReplacement gives it the name of `replaced`.
  std::string replacement;
  std::string replaced;

  // A terminal's settings before the transfer was switched; the terminal
  // is known by its device number, as several numbers may share it.
  bool terminalChanged = false;
  dev_t terminal = 0;
  struct termios savedTerminal {};
};

// The sizes used for the buffers of files opened from now on, and the size
// the buffer of a disk file written grows to. Tests set both small to cross
// every buffer boundary (ResetFileBufferSizes gives back the program's);
// the program keeps kFileBufferSize and kOutputBufferSize.
size_t FileBufferSize();
size_t OutputBufferSize();
void SetFileBufferSize(size_t size, size_t grown = 0);  // grown 0: as `size`
void ResetFileBufferSizes();

// The record of an open number, or nullptr (out of range or free).
FileRecord* FindRecord(int number);

// A new record for a free number in 1-255, or nullptr when memory for it
// (its buffer included) cannot be had. The buffer holds `capacity` bytes
// and kBufferSlack behind them; an input record also gets its table of
// line-end positions.
FileRecord* NewRecord(int number, FileMode mode, FileKind kind, size_t capacity, size_t piece);

// The name each number was last opened under (as given), kept when it is
// closed or freed by a failure, so that an error on the way out of an
// operation still names its file. "" for a number never opened.
void NameOpenedFile(int number, TextView name);
TextView OpenedName(int number);

// Raises `error` about the file last opened under `number`. Reading and
// writing name their file so where they raise, which costs their lines
// nothing.
[[noreturn]] inline void RaiseAboutNumber(int number, uint16_t error, const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
  RaiseErrorAbout(OpenedName(number), error, file, line);
}

// Names the file an operation of the file service concerns for the errors
// raised while it runs (ConcernFile), from its start until it returns or
// unwinds; then the name before is named again. One at the start of every
// operation that takes a name or a number, but for the reading and writing
// of lines, which name their file where they raise (RaiseAboutNumber).
class FileConcerned {
 public:
  explicit FileConcerned(TextView name) : before_(ConcernFile(name)) {}
  explicit FileConcerned(int number) : FileConcerned(OpenedName(number)) {}
  ~FileConcerned() { ConcernFile(before_); }
  FileConcerned(const FileConcerned&) = delete;
  FileConcerned& operator=(const FileConcerned&) = delete;

 private:
  TextView before_;
};

// How a stream record (a character device, a pipe, a socket, standard
// input) moves its bytes; see the fields of the same names.
struct StreamTransfer {
  size_t capacity = 0;
  size_t piece = 1;
  bool eachLine = true;
  bool givesBack = false;
};

// The transfer for a stream open on `handle`. A terminal, a serial port, a
// printer, and standard input that cannot be given back its unread bytes,
// are read one byte at a time (a line is handed out as soon as its CR has
// come, and nothing behind it is taken); other input is read in pieces of
// the disk buffer's size, each read taking what is there. Output to a pipe
// or a socket other than standard output's is written out in pieces.
StreamTransfer ChooseStreamTransfer(int handle, FileMode mode, FileKind kind, bool byWordOrPrinter);

// Whether a stream written in pieces has bytes waiting (StreamWaiting: the
// record is one); WriteOutStreams (writing) writes them out.
bool StreamWaiting(const FileRecord& file);
bool StreamsWaiting();

// Whether a record writes through standard output's or standard error's
// descriptor (NoteStandardStream).
bool AnyStandardStreamOpen();

// A FIFO whose reader has left, as a failed write-out to it found: opening
// it again in this run does not wait for a reader (none is coming back to a
// run that has already failed on it) and fails at once when there is none.
void NoteReaderLeft(dev_t device, ino_t inode);
bool ReaderLeft(dev_t device, ino_t inode);

// Makes `file` the duplicate of standard output (`fd` 1) or standard error
// (2) that it is: its waiting bytes then go out before the console's or the
// standard-error line's.
void NoteStandardStream(FileRecord& file, int fd);

// Gives the bytes read ahead of what has been handed out back to a record
// with `givesBack` (a no-op for the others); when the handle refuses, they
// stay in the buffer and are read from there.
void GiveBackUnread(FileRecord& file);

// The operation a failed write-out of `file` counts as.
FileOperation WriteOperation(const FileRecord& file);

// Writes the waiting bytes of an output record out, after the pending cut
// (of an output to length 0; of an append begun at an end-of-data byte, at
// that byte, once there are bytes to write).
// Returns 0 or the error number. On a full disk (kDiskFull) the record has been
// released: the file holds what the disk took, the number is free.
uint16_t WriteOutWaiting(FileRecord& file);

// Writes out the waiting bytes of every stream written in pieces, before
// the program may wait for input, so that the other end has all of them.
// A failure is not raised here: the bytes stay waiting, and the next
// write-out of that number (at the latest its close) meets it again.
void WriteOutStreams();

// As WriteOutWaiting, but only up to the last line end among the waiting
// bytes; the bytes behind it stay waiting for the next write-out or the
// close. A file then ends at a line end whenever the run is stopped between
// two write-outs. A full buffer without any line end (part of a line longer
// than the buffer) is written whole.
uint16_t WriteOutLines(FileRecord& file);

// The bytes of `data` up to and including its last line end (LF, or CR LF
// when lines end with CR LF); 0 when it holds none.
size_t WholeLinesIn(const char* data, size_t count);

// Closes the record's handle and frees its number; a terminal gets its
// settings back, a replacement not put in place is removed. Returns 0 or the
// error number of a failed close.
uint16_t ReleaseRecord(FileRecord& file);
