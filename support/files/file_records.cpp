/*
 * Holds the table of open files by number and the transfer rules each one is opened with.
 * NewRecord puts a record into the table, FindRecord looks it up, and ReleaseRecord undoes what
 * the record holds and empties its slot. ChooseStreamTransfer works out beforehand the buffer
 * capacity and piece size for a stream, which NewRecord then takes as arguments. The buffer sizes,
 * the count of standard streams and the list of FIFOs without a reader are shared by the whole
 * process, with no locking.
 */
#include "support/files/file_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>

#include "support/base/run_settings.h"
#include "support/console/console.h"
#include "support/files/file_errors.h"
#include "support/host/host_io.h"

namespace {

// Indexed directly by file number, 1 to 255, so slot 0 stays empty. A null slot means the number
// is not open.
std::array<std::unique_ptr<FileRecord>, 256> records;
// Kept apart from the records: releasing a record leaves its name here until the number is named
// again.
std::array<std::string, 256> openedNames;
size_t bufferSize = kFileBufferSize;
size_t outputSize = kOutputBufferSize;
int openStandardStreams = 0;  // records with `standardStream` set

// The FIFOs whose reader has left (NoteReaderLeft). A run opens few files;
// one noted beyond these is waited for again as any FIFO.
struct FifoIdentity {
  dev_t device;
  ino_t inode;
};
std::array<FifoIdentity, 8> readersLeft;
size_t readersLeftCount = 0;

}  // namespace

size_t FileBufferSize() { return bufferSize; }

size_t OutputBufferSize() { return outputSize; }

// A size of 0 becomes 1, and the output size is never below the buffer size: (5000, 1000) gives
// 5000 for both.
void SetFileBufferSize(size_t size, size_t grown) {
  bufferSize = size < 1 ? 1 : size;
  outputSize = grown < bufferSize ? bufferSize : grown;
}

void ResetFileBufferSizes() {
  bufferSize = kFileBufferSize;
  outputSize = kOutputBufferSize;
}

void NameOpenedFile(int number, TextView name) {
  if (number >= 1 && number <= 255) openedNames[static_cast<size_t>(number)].assign(name);
}

TextView OpenedName(int number) {
  if (number < 1 || number > 255) return TextView();
  return openedNames[static_cast<size_t>(number)];
}

FileRecord* FindRecord(int number) {
  if (number < 1 || number > 255) return nullptr;
  return records[static_cast<size_t>(number)].get();
}

// Returns null when memory runs out, and the table is then unchanged. The number must already be
// in range, since it is not checked here. A record still in the slot would be destroyed without
// the steps of ReleaseRecord, so release it first.
FileRecord* NewRecord(int number, FileMode mode, FileKind kind, size_t capacity, size_t piece) {
  std::unique_ptr<FileRecord> file(new (std::nothrow) FileRecord);
  if (!file) return nullptr;
  if (capacity > 0) {
    file->buffer.reset(new (std::nothrow) char[capacity + kBufferSlack]);
    if (!file->buffer) return nullptr;
    if (mode == FileMode::Input) {
      file->lineEnds.reset(new (std::nothrow) uint32_t[kLineEndRoom]);
      if (!file->lineEnds) return nullptr;
    }
  }
  file->number = number;
  file->mode = mode;
  file->kind = kind;
  file->unixLineEnds = CurrentRunSettings().lineEnds == LineEnds::Lf;
  file->capacity = capacity;
  file->piece = piece;
  records[static_cast<size_t>(number)] = std::move(file);
  return records[static_cast<size_t>(number)].get();
}

StreamTransfer ChooseStreamTransfer(int handle, FileMode mode, FileKind kind, bool byWordOrPrinter) {
  StreamTransfer transfer;
  const bool input = mode == FileMode::Input;
  transfer.capacity = input ? static_cast<size_t>(kTextLimit) + 2 : FileBufferSize();
  struct stat info;
  if (byWordOrPrinter || HostFileStat(handle, &info) != 0) return transfer;
  const bool pipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (input) {
    bool pieces = false;
    if (kind == FileKind::Keyboard) {
      // Only a regular file takes back what was read ahead.
      pieces = transfer.givesBack = S_ISREG(info.st_mode);
    } else {
      // A terminal is not read in pieces; another character device, such as the null device, is.
      pieces = !S_ISCHR(info.st_mode) || HostIsTerminal(handle) != 1;
    }
    if (pieces) {
      if (S_ISFIFO(info.st_mode)) HostSetPipeSize(handle, kPipeSize);
      transfer.piece = FileBufferSize();
      // Room for a whole new piece behind an unfinished line of up to kTextLimit + 1 bytes.
      transfer.capacity = transfer.piece + static_cast<size_t>(kTextLimit) + 1;
    }
    return transfer;
  }
  if (pipe) {
    struct stat screen;
    // Output to the very pipe that standard output uses goes out line by line. If standard output
    // cannot be examined, the pipe is treated the same way.
    bool screenPipe = HostFileStat(STDOUT_FILENO, &screen) != 0 ||
                      (screen.st_dev == info.st_dev && screen.st_ino == info.st_ino);
    transfer.eachLine = screenPipe;
    if (!screenPipe && S_ISFIFO(info.st_mode)) HostSetPipeSize(handle, kPipeSize);
  }
  return transfer;
}

bool StreamWaiting(const FileRecord& file) {
  return file.mode != FileMode::Input && file.kind == FileKind::Device && !file.eachLine && file.waiting > 0;
}

bool StreamsWaiting() {
  for (const auto& file : records) {
    if (file && StreamWaiting(*file)) return true;
  }
  return false;
}

bool AnyStandardStreamOpen() { return openStandardStreams > 0; }

void NoteReaderLeft(dev_t device, ino_t inode) {
  // A FIFO already noted is not entered twice, and a full list drops the new one.
  if (ReaderLeft(device, inode) || readersLeftCount == readersLeft.size()) return;
  readersLeft[readersLeftCount++] = FifoIdentity{device, inode};
}

bool ReaderLeft(dev_t device, ino_t inode) {
  for (size_t i = 0; i < readersLeftCount; ++i) {
    if (readersLeft[i].device == device && readersLeft[i].inode == inode) return true;
  }
  return false;
}

// Call it once per record, because ReleaseRecord lowers the count only once.
void NoteStandardStream(FileRecord& file, int fd) {
  file.standardStream = fd;
  ++openStandardStreams;
}

// Unread input, reserved space and terminal settings are dealt with first, as they need the handle
// still open. The result is 0 or the error of a failed close after writing; a failed close after
// reading is ignored. `file` is destroyed here, so the caller must not use the reference
// afterwards.
uint16_t ReleaseRecord(FileRecord& file) {
  uint16_t error = 0;
  if (file.watched) EndProgress();
  GiveBackUnread(file);
  // Space reserved behind what was written goes back to the file system;
  // failing that, it is only space, and the file's bytes are whole.
  if (file.reservedTo > file.written && file.handle >= 0) HostGiveBack(file.handle);
  if (file.terminalChanged) {
    // The last number on a terminal gives it its settings back.
    bool shared = false;
    for (const auto& other : records) {
      shared = shared || (other && other.get() != &file && other->terminalChanged && other->terminal == file.terminal);
    }
    if (!shared) HostSetTerminal(file.handle, &file.savedTerminal);
    ForgetTerminalChange(file.handle);
  }
  if (file.handle >= 0 && file.ownsHandle) {
    if (HostClose(file.handle) != 0 && error == 0 && file.mode != FileMode::Input) {
      error = FileErrorNumber(WriteOperation(file), errno);
    }
  }
  if (!file.replacement.empty()) {
    // Only the file this record wrote: its path may have been reused since.
    struct stat info;
    if (HostLinkStat(file.replacement.c_str(), &info) == 0 && info.st_dev == file.hostDevice &&
        info.st_ino == file.hostInode) {
      HostUnlink(file.replacement.c_str());
    }
    // With a replacement name still set, a failed close is not reported.
    error = 0;
  }
  if (file.standardStream != 0) --openStandardStreams;
  records[static_cast<size_t>(file.number)].reset();
  return error;
}

// Picks the operation by which FileErrorNumber translates errno, so that disk, printer and other
// device failures can be told apart.
FileOperation WriteOperation(const FileRecord& file) {
  if (file.kind == FileKind::Disk) return FileOperation::Write;
  return file.printer ? FileOperation::PrinterWrite : FileOperation::DeviceWrite;
}
