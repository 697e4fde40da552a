// Reading lines: CR or CR LF ends a line, LF stays in it (with one CR
// directly behind an LF or a run of LFs), NUL is dropped, 1Ah ends the data.
//
// A line is assembled inside the file's one buffer: the unread data is
// searched for the next CR with memchr, while the positions of the first NUL
// and of the end-of-data byte are found once per piece read, so a line with
// neither is handed out as a view of the buffer without a byte copied. Only
// a line that crosses the end of the buffer is moved to its start first.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/errors.h"
#include "support/file_errors.h"
#include "support/file_records.h"
#include "support/host_io.h"

namespace {

constexpr char kEndOfData = 0x1A;

FileRecord& InputRecord(int number, uint16_t wrongMode) {
  FileRecord* file = FindRecord(number);
  if (file == nullptr) RaiseError(52);
  if (file->mode != FileMode::Input) RaiseError(wrongMode);
  return *file;
}

// Reads the next piece into the buffer from `at` on; the bytes before `at`
// are kept. Returns the number of bytes read, 0 at the end of the file.
size_t Refill(FileRecord& file, size_t at) {
  char* buffer = file.buffer.get();
  size_t ask = std::min(file.piece, file.capacity - at);
  ssize_t count = HostRead(file.handle, buffer + at, ask);
  if (count < 0) {
    RaiseFileError(file.kind == FileKind::Disk ? FileOperation::Read : FileOperation::DeviceRead, errno);
  }
  size_t got = static_cast<size_t>(count);
  file.fill = at + got;
  file.position = at;
  const void* mark = std::memchr(buffer + at, kEndOfData, got);
  file.endMarkSeen = mark != nullptr;
  file.limit = mark == nullptr ? file.fill : static_cast<size_t>(static_cast<const char*>(mark) - buffer);
  const void* nul = std::memchr(buffer + at, 0, file.limit - at);
  file.nextNul = nul == nullptr ? file.limit : static_cast<size_t>(static_cast<const char*>(nul) - buffer);
  return got;
}

// Moves the raw bytes [from, to) down behind the kept bytes, which end at
// `out` (a no-op until a NUL has been dropped).
void Keep(char* buffer, size_t& out, size_t from, size_t to) {
  if (out != from && to > from) std::memmove(buffer + out, buffer + from, to - from);
  out += to - from;
}

// A stream does not wait for the byte behind a CR when its line ends (a
// keyboard or a serial port would hold the line until the next one came):
// an LF that follows is consumed at the next fetch instead.
void ConsumePendingLf(FileRecord& file) {
  if (!file.lfPending) return;
  file.lfPending = false;
  if (file.position == file.limit) {
    if (file.endMarkSeen) return;
    if (Refill(file, 0) == 0) {
      file.dataRemains = false;
      return;
    }
    if (file.limit == 0) return;
  }
  if (file.buffer[file.position] == '\n') ++file.position;
}

}  // namespace

TextView ReadLine(int number) {
  NoteFileOperation("read", number);
  FileRecord& file = InputRecord(number, 62);
  ConsumePendingLf(file);
  if (!file.dataRemains) RaiseError(62);
  char* buffer = file.buffer.get();
  size_t start = file.position;  // the line's kept bytes are [start, out)
  size_t out = start;
  size_t scan = start;           // the next raw byte
  bool fetched = false;          // a byte of this line has been fetched
  bool afterLf = false;          // the raw byte before `scan` is an LF of this line
  for (;;) {
    if (scan == file.limit) {
      if (!file.endMarkSeen) {
        size_t kept = out - start;
        if (kept > static_cast<size_t>(kTextLimit)) {
          file.position = scan;
          RaiseError(5);
        }
        if (start > 0 && kept > 0) std::memmove(buffer, buffer + start, kept);
        start = 0;
        out = kept;
        scan = kept;
        if (Refill(file, kept) > 0 && scan < file.limit) continue;
      }
      // No further byte, or the end-of-data byte: it stays unread.
      file.dataRemains = false;
      file.position = scan;
      if (!fetched) RaiseError(62);
      break;
    }
    fetched = true;
    size_t end = file.limit;
    const void* found = std::memchr(buffer + scan, '\r', end - scan);
    size_t cr = found == nullptr ? end : static_cast<size_t>(static_cast<const char*>(found) - buffer);
    if (file.nextNul < cr) {
      size_t nul = file.nextNul;
      Keep(buffer, out, scan, nul);
      scan = nul + 1;
      afterLf = false;
      const void* next = std::memchr(buffer + scan, 0, end - scan);
      file.nextNul = next == nullptr ? end : static_cast<size_t>(static_cast<const char*>(next) - buffer);
      continue;
    }
    if (cr == end) {
      afterLf = buffer[end - 1] == '\n';
      Keep(buffer, out, scan, end);
      scan = end;
      continue;
    }
    // A CR directly behind an LF of the line is text; any other ends it.
    bool textCr = cr > scan ? buffer[cr - 1] == '\n' : afterLf;
    Keep(buffer, out, scan, cr);
    scan = cr + 1;
    if (textCr) {
      buffer[out++] = '\r';
      afterLf = false;
      continue;
    }
    file.position = scan;
    if (out - start > static_cast<size_t>(kTextLimit)) RaiseError(5);
    // One LF directly behind the CR belongs to the line end.
    if (scan < file.limit) {
      if (buffer[scan] == '\n') file.position = scan + 1;
    } else if (file.endMarkSeen) {
      file.dataRemains = false;
    } else if (file.kind != FileKind::Disk) {
      file.lfPending = true;
    } else {
      size_t kept = out - start;
      if (start > 0 && kept > 0) std::memmove(buffer, buffer + start, kept);
      start = 0;
      out = kept;
      if (Refill(file, kept) == 0 || file.limit == kept) {
        file.dataRemains = false;
      } else if (buffer[kept] == '\n') {
        file.position = kept + 1;
      }
    }
    break;
  }
  size_t length = out - start;
  if (length > static_cast<size_t>(kTextLimit)) RaiseError(5);
  return TextView(buffer + start, length);
}

int16_t AtEndOfFile(int number) {
  NoteFileOperation("read", number);
  FileRecord& file = InputRecord(number, 54);
  if (file.kind == FileKind::Keyboard) RaiseError(5);
  ConsumePendingLf(file);
  if (!file.dataRemains) return -1;
  if (file.position < file.limit) return 0;
  if (!file.endMarkSeen && Refill(file, 0) > 0 && file.limit > 0) return 0;
  file.dataRemains = false;
  return -1;
}
