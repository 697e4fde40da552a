// The file channel of the print list: bytes into the output buffer, the
// line position, the line ends (CR LF, or LF under Unix line ends), and the
// write-out of the buffer.
//
// Only the fit rule and PrintTab ask for a file's line position, and a file
// is mostly written without either, so an item is only copied: the position
// is counted over the waiting bytes when it is asked for or when they are
// written out, each byte once.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "support/base/errors.h"
#include "support/base/move_bytes.h"
#include "support/base/run_settings.h"
#include "support/console/console.h"
#include "support/files/file_errors.h"
#include "support/files/file_records.h"
#include "support/host/host_io.h"
#include "support/host/standard_streams.h"

namespace {

FileRecord& OutputRecord(int number) {
  FileRecord* file = FindRecord(number);
  if (file == nullptr) RaiseError(kBadFileNameOrNumber);  // no file open: none to name
  if (file->mode == FileMode::Input) RaiseAboutNumber(number, kBadFileMode);
  return *file;
}

// The line position after `bytes`: a CR sets it to 0 (and, written with
// Unix line ends, an LF), every byte of 20h or above adds one, wrapping at
// 256; the other bytes leave it.
uint8_t PositionAfter(uint8_t position, const char* data, size_t count, bool unixLineEnds) {
  auto endsLine = [unixLineEnds](char c) { return c == '\r' || (unixLineEnds && c == '\n'); };
  if (std::memchr(data, '\r', count) != nullptr || (unixLineEnds && std::memchr(data, '\n', count) != nullptr)) {
    size_t at = count;
    while (!endsLine(data[at - 1])) --at;
    position = 0;
    data += at;
    count -= at;
  }
  // Bytes of 20h or above have one of their top three bits set; eight
  // bytes are counted at a time.
  constexpr uint64_t kTopBits = 0xE0E0E0E0E0E0E0E0u;
  constexpr uint64_t kLowBit = 0x0101010101010101u;
  unsigned printable = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    uint64_t top = word & kTopBits;
    uint64_t ones = ((top >> 5) | (top >> 6) | (top >> 7)) & kLowBit;  // 1 in each such byte
    printable += static_cast<unsigned>((ones * kLowBit) >> 56);        // their sum
  }
  for (; i < count; ++i) printable += static_cast<unsigned char>(data[i]) >= 0x20 ? 1u : 0u;
  return static_cast<uint8_t>(position + printable);
}

// The line position behind every waiting byte, counting those not counted yet.
uint8_t SettlePosition(FileRecord& file) {
  if (file.counted < file.waiting) {
    file.linePosition = PositionAfter(file.linePosition, file.buffer.get() + file.counted, file.waiting - file.counted,
                                      file.unixLineEnds);
    file.counted = file.waiting;
  }
  return file.linePosition;
}

// Reserves disk space ahead of a write-out of a full buffer, so that the
// file system assigns it in large steps instead of page by page while the
// bytes are copied in. A refusal (no such call, no space, a size limit) only
// ends the reservations: the write-out goes ahead and meets any real failure
// itself.
void ReserveAhead(FileRecord& file) {
  if (!file.reserving || file.waiting < file.capacity) return;
  const off_t end = file.written + static_cast<off_t>(file.waiting);
  if (end <= file.reservedTo) return;
  const off_t from = std::max(file.reservedTo, file.written);
  if (HostReserve(file.handle, from, end + kReserveAhead - from) != 0) {
    file.reserving = false;
    return;
  }
  file.reservedTo = end + kReserveAhead;
}

// A disk file that has filled its buffer gets the larger one
// (kOutputBufferSize) for the rest of its bytes; without memory for it, it
// keeps the one it has.
void GrowOutputBuffer(FileRecord& file) {
  if (file.kind != FileKind::Disk || file.capacity >= OutputBufferSize()) return;
  std::unique_ptr<char[]> larger(new (std::nothrow) char[OutputBufferSize() + kBufferSlack]);
  if (!larger) return;
  std::memcpy(larger.get(), file.buffer.get(), file.waiting);
  file.buffer = std::move(larger);
  file.capacity = OutputBufferSize();
}

// Put for bytes that do not all fit the room left in the buffer.
[[gnu::noinline]] void PutAcross(FileRecord& file, const char* data, size_t count) {
  while (count > 0) {
    if (file.waiting == file.capacity) {
      int number = file.number;  // a full disk releases the record
      if (uint16_t error = WriteOutLines(file)) RaiseAboutNumber(number, error);
      GrowOutputBuffer(file);
    }
    size_t room = std::min(count, file.capacity - file.waiting);
    std::memcpy(file.buffer.get() + file.waiting, data, room);
    file.waiting += room;
    data += room;
    count -= room;
  }
}

// Copies bytes into the buffer, writing it out whenever a byte arrives and
// the buffer is full.
inline void Put(FileRecord& file, const char* data, size_t count) {
  if (count <= file.capacity - file.waiting) {
    MoveBytes(file.buffer.get() + file.waiting, data, count);
    file.waiting += count;
    return;
  }
  PutAcross(file, data, count);
}

// As Put, but the end-of-data byte is dropped (it never reaches a device).
void PutToDevice(FileRecord& file, const char* data, size_t count) {
  while (count > 0) {
    const void* mark = std::memchr(data, kEndOfData, count);
    size_t part = mark == nullptr ? count : static_cast<size_t>(static_cast<const char*>(mark) - data);
    Put(file, data, part);
    if (mark == nullptr) return;
    data += part + 1;
    count -= part + 1;
  }
}

// The bytes that end a line written to `file`.
TextView LineEndBytes(const FileRecord& file) { return file.unixLineEnds ? TextView("\n", 1) : TextView("\r\n", 2); }

void ScreenBytes(const char* data, size_t count) {
  while (count > 0) {
    const void* mark = std::memchr(data, kEndOfData, count);
    size_t part = mark == nullptr ? count : static_cast<size_t>(static_cast<const char*>(mark) - data);
    if (part > 0) ScreenWrite(TextView(data, part));
    if (mark == nullptr) return;
    data += part + 1;
    count -= part + 1;
  }
}

}  // namespace

size_t WholeLinesIn(const char* data, size_t count) {
  const bool crLf = CurrentRunSettings().lineEnds == LineEnds::CrLf;
  for (size_t end = count; end > 0;) {
    const void* found = memrchr(data, '\n', end);
    if (found == nullptr) break;
    end = static_cast<size_t>(static_cast<const char*>(found) - data);
    // In CR LF text an LF of its own is a byte of a line, not its end.
    if (!crLf || (end > 0 && data[end - 1] == '\r')) return end + 1;
  }
  return 0;
}

namespace {

// Writes the `count` bytes at `from` out (the first waiting bytes, or a
// part of a block written straight from the caller's memory, PutBlock),
// after the pending cuts; `done` is set to the bytes the host took. On a
// full disk the record has been released, as WriteOutWaiting says.
uint16_t WriteOutFrom(FileRecord& file, const char* from, size_t count, size_t& done) {
  bool disk = file.kind == FileKind::Disk;
  FileOperation operation = WriteOperation(file);
  uint16_t error = 0;
  if (disk && file.truncatePending) {
    // Output leaves the old contents alone until the first write-out. A file
    // that is empty by then needs no cut: the host file system may take a
    // cut to 0 as a file being rewritten and push its data to disk at the
    // close (ext4 does), which would cost a rewritten file's writer the
    // time of the write-back.
    struct stat info {};
    if (HostFileStat(file.handle, &info) != 0) {
      error = FileErrorNumber(operation, errno);
    } else if (info.st_size == 0) {
      file.truncatePending = false;
    } else if (HostTruncate(file.handle, 0) != 0) {
      error = FileErrorNumber(operation, errno);
    } else {
      file.truncatePending = false;
    }
  }
  if (disk && file.appendStart >= 0 && count > 0 && error == 0) {
    // An append that began at an end-of-data byte: the old bytes behind it
    // are cut off before the first new byte is written, so that they never
    // surface behind the new text, even when a write or the close fails.
    // The mark itself stays until the first new byte is written over it, so
    // a run that ends between the two leaves the file still marked.
    if (HostTruncate(file.handle, file.appendStart + 1) != 0) {
      error = FileErrorNumber(operation, errno);
    } else {
      file.appendStart = -1;
    }
  }
  if (disk && error == 0) ReserveAhead(file);
  done = 0;
  while (error == 0 && done < count) {
    ssize_t written = HostWrite(file.handle, from + done, count - done);
    if (written < 0) {
      if (errno == EPIPE && file.identified) NoteReaderLeft(file.hostDevice, file.hostInode);
      error = FileErrorNumber(operation, errno);
      break;
    }
    if (written == 0) {
      error = disk ? kDiskFull : kDeviceIOError;
      break;
    }
    done += static_cast<size_t>(written);
    // A disk that takes fewer bytes than it was handed is full.
    if (disk && done < count) error = kDiskFull;
  }
  file.written += static_cast<off_t>(done);
  if (error == kDiskFull && disk) {
    // What the disk took stays; the rest of the buffer is lost.
    file.waiting = 0;
    ReleaseRecord(file);
  }
  return error;
}

// Writes the first `count` waiting bytes out; see WriteOutWaiting. The
// bytes behind them move to the front of the buffer.
uint16_t WriteOutFirst(FileRecord& file, size_t count) {
  SettlePosition(file);
  const bool disk = file.kind == FileKind::Disk;
  size_t done = 0;
  uint16_t error = WriteOutFrom(file, file.buffer.get(), count, done);
  if (error == kDiskFull && disk) return error;  // the record is gone
  if (done > 0 && done < file.waiting) std::memmove(file.buffer.get(), file.buffer.get() + done, file.waiting - done);
  file.waiting -= done;
  file.counted = file.waiting;
  return error;
}

}  // namespace

uint16_t WriteOutWaiting(FileRecord& file) { return WriteOutFirst(file, file.waiting); }

void WriteOutStreams() {
  for (int number = 1; number <= 255; ++number) {
    FileRecord* file = FindRecord(number);
    if (file != nullptr && StreamWaiting(*file)) WriteOutLines(*file);
  }
}

namespace {

// Before the console or the standard-error line writes: every byte that a
// file on standard output or standard error holds goes out first (both, as
// the two may share one open file). A failure is met again by the file's
// next write-out, as in WriteOutStreams.
void WriteOutStandardStreams() {
  if (!AnyStandardStreamOpen()) return;
  for (int number = 1; number <= 255; ++number) {
    FileRecord* file = FindRecord(number);
    if (file != nullptr && file->standardStream != 0 && file->waiting > 0) WriteOutWaiting(*file);
  }
}

[[maybe_unused]] const bool kStandardWriteRegistered = (SetStandardWriteHook(WriteOutStandardStreams), true);

}  // namespace

uint16_t WriteOutLines(FileRecord& file) {
  size_t count = WholeLinesIn(file.buffer.get(), file.waiting);
  // A full buffer without a line end holds part of a line longer than it.
  if (count == 0 && file.waiting == file.capacity) count = file.waiting;
  return count == 0 ? 0 : WriteOutFirst(file, count);
}

namespace {

// Put for a block of many bytes (FileWriteBlock) on a disk file: the same
// write-outs at the same bytes as Put, but those whose bytes all lie in the
// block go to the host straight from it rather than through the buffer.
// Each write-out takes the whole lines of a full buffer's worth, so once the
// bytes left in the buffer are the block's own, the next write-out's are the
// block's bytes from there on.
void PutBlock(FileRecord& file, const char* data, size_t count) {
  const size_t capacity = file.capacity;
  if (count <= capacity - file.waiting) {
    Put(file, data, count);
    return;
  }
  const int number = file.number;  // a full disk releases the record
  const uint8_t positionBefore = SettlePosition(file);
  // The first write-out holds the waiting bytes in front: through the buffer.
  const size_t taken = capacity - file.waiting;
  std::memcpy(file.buffer.get() + file.waiting, data, taken);
  file.waiting = capacity;
  if (uint16_t error = WriteOutLines(file)) RaiseAboutNumber(number, error);
  if (file.waiting > taken) {
    PutAcross(file, data + taken, count - taken);
    return;
  }
  // The buffer holds data[at, taken); it counts as full while the block's
  // write-outs go straight from it (as ReserveAhead looks at it).
  size_t at = taken - file.waiting;
  file.waiting = capacity;
  while (count - at > capacity) {
    size_t lines = WholeLinesIn(data + at, capacity);
    if (lines == 0) lines = capacity;  // part of a line longer than the buffer
    size_t done = 0;
    if (uint16_t error = WriteOutFrom(file, data + at, lines, done)) {
      if (error != kDiskFull) {
        // As after a failed write-out of the buffer: what the host did not
        // take of it waits.
        std::memcpy(file.buffer.get(), data + at + done, capacity - done);
        file.waiting = capacity - done;
        file.linePosition = PositionAfter(positionBefore, data, at + done, file.unixLineEnds);
        file.counted = 0;
      }
      RaiseAboutNumber(number, error);
    }
    at += lines;
  }
  std::memcpy(file.buffer.get(), data + at, count - at);
  file.waiting = count - at;
  file.linePosition = PositionAfter(positionBefore, data, count, file.unixLineEnds);
  file.counted = file.waiting;
}

}  // namespace

void FileWriteBlock(int number, TextView bytes) {
  FileRecord& file = OutputRecord(number);
  NoteFileOperation("write", file.number);
  if (file.kind != FileKind::Disk) {
    FileWriteBytes(file, bytes);
    return;
  }
  if (!bytes.empty()) PutBlock(file, bytes.data(), bytes.size());
}

FileRecord& PrintTarget(int number) { return OutputRecord(number); }

int FileLinePosition(int number) { return FileLinePosition(OutputRecord(number)); }

int FileLinePosition(FileRecord& file) {
  if (file.kind == FileKind::Screen) return ScreenPosition();
  return SettlePosition(file);
}

void FileWriteBytes(int number, TextView bytes) { FileWriteBytes(OutputRecord(number), bytes); }

void FileWriteBytes(FileRecord& file, TextView bytes) {
  NoteFileOperation("write", file.number);
  if (bytes.empty()) return;
  switch (file.kind) {
    case FileKind::Disk: Put(file, bytes.data(), bytes.size()); return;
    case FileKind::Screen: ScreenBytes(bytes.data(), bytes.size()); return;
    default:
      // The end-of-data byte it drops would not have moved the position.
      PutToDevice(file, bytes.data(), bytes.size());
      return;
  }
}

void FileLineEnd(int number) { FileLineEnd(OutputRecord(number)); }

void FileLineEnd(FileRecord& file) {
  NoteFileOperation("write", file.number);
  if (file.kind == FileKind::Screen) {
    ScreenLineEnd();
    return;
  }
  TextView lineEnd = LineEndBytes(file);
  Put(file, lineEnd.data(), lineEnd.size());
  file.linePosition = 0;
  file.counted = file.waiting;
  // A device gets every line at its end; a pipe waits for a full buffer.
  if (file.eachLine) {
    int number = file.number;  // a full disk releases the record
    if (uint16_t error = WriteOutWaiting(file)) RaiseAboutNumber(number, error);
  }
}

bool WritesInBlocks(int number) {
  const FileRecord& file = OutputRecord(number);
  return file.kind == FileKind::Disk || (file.kind == FileKind::Device && !file.eachLine);
}

TextView WrittenLineEnd(int number) { return LineEndBytes(OutputRecord(number)); }
