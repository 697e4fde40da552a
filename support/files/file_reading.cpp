// Reading lines: CR or CR LF ends a line, LF stays in it (with one CR
// directly behind an LF or a run of LFs), NUL is dropped, 1Ah ends the data.
// Under Unix line ends (the run-wide setting, taken when the number opens)
// LF ends a line, a CR directly before it belongs to the line end, and every
// other CR stays in the line; NUL and 1Ah are as before.
//
// A line is assembled inside the file's one buffer: the line-end bytes (CRs,
// or LFs) of the unread data are found a span ahead of the lines, and the
// positions of the first NUL and of the end-of-data byte once per piece
// read, so a line with neither is handed out as a view of the buffer
// without a byte copied. Only a line that crosses the end of the buffer is
// moved to its start first. Every byte is looked at a fixed number of times
// whatever the mix of CRs, LFs and NULs: the line ends come from the same
// table on both paths, and a run of NULs is passed over at once.
//
// A disk file and a stream that is not a terminal are read in pieces of the
// buffer's size; a read of a stream takes what is there, so a line is handed
// out as soon as its line end has come.
//
// The common line, ended inside the unread data with no NUL before its end
// (and, by the CR rules, a byte behind its CR and no LF directly before it),
// takes a short path; every other case goes through the byte rules step by
// step.

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "support/vector/byte_bits.h"
#include "support/vector/vector_width.h"

#include "support/base/errors.h"
#include "support/console/console.h"
#include "support/files/file_errors.h"
#include "support/files/file_records.h"
#include "support/files/line_pieces.h"
#include "support/host/host_io.h"

namespace {

// Stores the positions `at` + i of the set bits i of `bits`, in order, and
// returns the slot behind the last. Two slots are written whatever the
// count, so that a word with up to two line ends (lines of 32 bytes or
// more) takes no branch.
[[gnu::always_inline]] inline uint32_t* StoreLineEnds(uint32_t* out, size_t at, uint64_t bits) {
  const int count = std::popcount(bits);
  const uint32_t base = static_cast<uint32_t>(at);
  for (int k = 0; k < 2; ++k) {
    out[k] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
#if defined(__GNUC__)
    // Keeps the compiler from branching on the word running out of bits,
    // which would cost the very mispredictions the two stores avoid.
    asm("" : "+r"(bits));
#endif
  }
  for (int k = 2; k < count; ++k) {
    out[k] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
  }
  return out + count;
}

// The bits of the bytes [0, count) of a 64-byte word; all when count >= 64.
uint64_t FirstBits(size_t count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

#if defined(__x86_64__)
// IndexSpan with AVX2, 64 bytes at a time.
[[gnu::target("avx2,bmi,popcnt")]] uint32_t* IndexSpan64(const char* buffer, size_t from, size_t to, char lineEnd,
                                                         uint32_t* out) {
  for (size_t at = from; at < to; at += 64) {
    out = StoreLineEnds(out, at, ByteBits64Avx2(buffer + at, lineEnd) & FirstBits(to - at));
  }
  return out;
}
#endif

// Stores the positions of the bytes `lineEnd` in [from, to) of the buffer
// from `out` on; returns the slot behind the last. The buffer's slack keeps
// the loads of a word that starts before `to` inside the buffer, and what
// they find from `to` on is dropped.
uint32_t* IndexSpan(const char* buffer, size_t from, size_t to, char lineEnd, uint32_t* out) {
#if defined(__x86_64__)
  if (WideVectors()) return IndexSpan64(buffer, from, to, lineEnd, out);
#endif
  for (size_t at = from; at < to; at += 64) {
    out = StoreLineEnds(out, at, ByteBits64(buffer + at, lineEnd) & FirstBits(to - at));
  }
  return out;
}

// The first line-end byte (CR, or LF under Unix line ends) in [from, limit)
// of the buffer, or `limit`: taken from the positions found ahead, a span
// being indexed whenever they run out.
inline size_t NextLineEnd(FileRecord& file, size_t from) {
  for (;;) {
    while (file.endsNext < file.endsCount) {
      size_t at = file.lineEnds[file.endsNext];
      if (at >= from) return at;
      ++file.endsNext;
    }
    size_t begin = std::max(file.indexedTo, from);
    if (begin >= file.limit) return file.limit;
    size_t end = std::min(begin + kLineEndSpan, file.limit);
    uint32_t* table = file.lineEnds.get();
    const char lineEnd = file.unixLineEnds ? '\n' : '\r';
    file.endsCount = static_cast<uint32_t>(IndexSpan(file.buffer.get(), begin, end, lineEnd, table) - table);
    file.lineEndsIndexed += file.endsCount;
    file.endsNext = 0;
    file.indexedTo = end;
  }
}

FileRecord& InputRecord(int number, uint16_t wrongMode) {
  FileRecord* file = FindRecord(number);
  if (file == nullptr) RaiseError(kBadFileNameOrNumber);  // no file open: none to name
  if (file->mode != FileMode::Input) RaiseAboutNumber(number, wrongMode);
  return *file;
}

// The progress of a watched reading, at a piece: the lines handed out are
// the line ends indexed less those not yet reached.
[[gnu::noinline]] void ReportProgress(FileRecord& file, size_t got) {
  file.bytesRead += got;
  if (got == 0) {
    EndProgress();
    return;
  }
  if (!ProgressDue()) return;
  if (file.size == -2) {
    struct stat info {};
    file.size = file.kind == FileKind::Disk && HostFileStat(file.handle, &info) == 0 ? info.st_size : -1;
  }
  ShowProgress(file.linesWorked + file.lineEndsIndexed - (file.endsCount - file.endsNext), file.bytesRead, file.size);
}

// Reads the next piece into the buffer from `at` on; the bytes before `at`
// are kept. Returns the number of bytes read, 0 at the end of the file.
size_t Refill(FileRecord& file, size_t at) {
  ++file.piecesRead;
  // A stream's read that would wait for the other end first writes out the
  // pipes, whose readers may be what the other end is waiting for.
  if (file.kind != FileKind::Disk && StreamsWaiting() && HostBytesWaiting(file.handle) <= 0) WriteOutStreams();
  char* buffer = file.buffer.get();
  size_t ask = std::min(file.piece, file.capacity - at);
  ssize_t count = file.device == DeviceWord::Keyboard ? KeyboardRead(file.handle, buffer + at, ask)
                                                      : HostRead(file.handle, buffer + at, ask);
  if (count < 0) {
    RaiseAboutNumber(file.number,
                     FileErrorNumber(file.kind == FileKind::Disk ? FileOperation::Read : FileOperation::DeviceRead,
                                     errno));
  }
  size_t got = static_cast<size_t>(count);
  if (file.watched) [[unlikely]]
    ReportProgress(file, got);
  file.fill = at + got;
  // The line-end search reads up to kBufferSlack bytes past the data; they
  // are made defined here rather than the whole buffer at the open.
  std::memset(buffer + file.fill, 0, kBufferSlack);
  file.position = at;
  file.indexedTo = at;
  file.endsNext = 0;
  file.endsCount = 0;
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

// The hook told of an input whose first line, read by the CR rules, holds
// an LF (SetUnixLineEndsHook).
void (*unixLineEndsHook)(int number) = nullptr;

// Looks at the first line of a file (or, when it is too long, at the bytes
// taken for it so far) once.
void NoteFirstLine(FileRecord& file, TextView line) {
  file.firstLine = false;
  if (!file.unixLineEnds && unixLineEndsHook != nullptr && line.find('\n') != TextView::npos) {
    unixLineEndsHook(file.number);
  }
}

// kIllegalFunctionCall: the line whose bytes so far are [from, from + count)
// cannot be held as a text value.
[[noreturn]] void RaiseTooLong(FileRecord& file, const char* from, size_t count) {
  if (file.firstLine) NoteFirstLine(file, TextView(from, count));
  RaiseAboutNumber(file.number, kIllegalFunctionCall);
}

// At the end of the buffered bytes inside a line whose kept bytes are
// [start, out): unless the end-of-data byte was met, moves them to the
// buffer's start and reads on (a line past the text limit, give or take
// `slack` bytes, raises first). True when a further byte stands at `scan`.
bool ReadOnWithinLine(FileRecord& file, size_t& start, size_t& out, size_t& scan, size_t slack) {
  if (file.endMarkSeen) return false;
  char* buffer = file.buffer.get();
  size_t kept = out - start;
  if (kept > static_cast<size_t>(kTextLimit) + slack) {
    file.position = scan;
    RaiseTooLong(file, buffer + start, kept);
  }
  if (start > 0 && kept > 0) std::memmove(buffer, buffer + start, kept);
  start = 0;
  out = kept;
  scan = kept;
  return Refill(file, kept) > 0 && scan < file.limit;
}

// The data ends inside a line: the line is the last, and when none of its
// bytes was fetched there was none to read.
void EndDataWithinLine(FileRecord& file, size_t scan, bool fetched) {
  file.dataRemains = false;
  file.position = scan;
  if (!fetched) RaiseAboutNumber(file.number, kInputPastEndOfFile);
}

// Drops the NUL run at the next NUL, before the line end at `lineEnd`: the
// bytes before it are kept, `scan` goes behind it, and the next NUL is found.
void DropNulRun(FileRecord& file, size_t& out, size_t& scan, size_t lineEnd) {
  char* buffer = file.buffer.get();
  const size_t end = file.limit;
  Keep(buffer, out, scan, file.nextNul);
  scan = SkipNuls(buffer, file.nextNul + 1, lineEnd);
  const void* next = std::memchr(buffer + scan, 0, end - scan);
  file.nextNul = next == nullptr ? end : static_cast<size_t>(static_cast<const char*>(next) - buffer);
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

// ReadLine by the byte rules, for the lines the short path leaves.
[[gnu::noinline]] TextView ReadLineStepwise(FileRecord& file) {
  char* buffer = file.buffer.get();
  size_t start = file.position;  // the line's kept bytes are [start, out)
  size_t out = start;
  size_t scan = start;   // the next raw byte
  bool fetched = false;  // a byte of this line has been fetched
  bool afterLf = false;  // the raw byte before `scan` is an LF of this line
  for (;;) {
    if (scan == file.limit) {
      if (ReadOnWithinLine(file, start, out, scan, 0)) continue;
      // No further byte, or the end-of-data byte: it stays unread.
      EndDataWithinLine(file, scan, fetched);
      break;
    }
    fetched = true;
    size_t end = file.limit;
    size_t cr = NextLineEnd(file, scan);
    if (file.nextNul < cr) {
      DropNulRun(file, out, scan, cr);
      afterLf = false;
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
    if (out - start > static_cast<size_t>(kTextLimit)) RaiseTooLong(file, buffer + start, out - start);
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
  if (length > static_cast<size_t>(kTextLimit)) RaiseTooLong(file, buffer + start, length);
  return TextView(buffer + start, length);
}

// ReadLine on an input record, by the CR rules.
inline TextView TakeLine(FileRecord& file) {
  if (file.lfPending) ConsumePendingLf(file);
  if (!file.dataRemains) RaiseAboutNumber(file.number, kInputPastEndOfFile);
  const char* buffer = file.buffer.get();
  size_t start = file.position;
  size_t cr = NextLineEnd(file, start);
  // A CR with a byte behind it in the buffer, no NUL before it and no LF of
  // the line directly before it ends the line; one LF behind it belongs to
  // the line end.
  if (cr + 1 < file.limit && file.nextNul > cr && (cr == start || buffer[cr - 1] != '\n') &&
      cr - start <= static_cast<size_t>(kTextLimit)) {
    file.position = cr + 1 + (buffer[cr + 1] == '\n' ? 1 : 0);
    ++file.endsNext;
    return TextView(buffer + start, cr - start);
  }
  return ReadLineStepwise(file);
}

// ReadLine by the byte rules of Unix line ends, for the lines the short
// path leaves.
[[gnu::noinline]] TextView ReadLineStepwiseLf(FileRecord& file) {
  char* buffer = file.buffer.get();
  size_t start = file.position;  // the line's kept bytes are [start, out)
  size_t out = start;
  size_t scan = start;   // the next raw byte
  bool fetched = false;  // a byte of this line has been fetched
  bool afterCr = false;  // the raw byte before `scan` is a CR of this line, kept last
  for (;;) {
    if (scan == file.limit) {
      // A CR kept last goes with an LF that may come next.
      if (ReadOnWithinLine(file, start, out, scan, afterCr ? 1 : 0)) continue;
      // No further byte, or the end-of-data byte: it stays unread, and a
      // CR at the end stays in the line.
      EndDataWithinLine(file, scan, fetched);
      break;
    }
    fetched = true;
    size_t end = file.limit;
    size_t lf = NextLineEnd(file, scan);
    if (file.nextNul < lf) {
      DropNulRun(file, out, scan, lf);
      afterCr = false;  // a CR before the NULs is not directly before what follows them
      continue;
    }
    if (lf == end) {
      afterCr = buffer[end - 1] == '\r';
      Keep(buffer, out, scan, end);
      scan = end;
      continue;
    }
    // A CR directly before the LF belongs to the line end.
    bool crBefore = lf > scan ? buffer[lf - 1] == '\r' : afterCr;
    Keep(buffer, out, scan, lf);
    if (crBefore) --out;
    file.position = lf + 1;
    break;
  }
  size_t length = out - start;
  if (length > static_cast<size_t>(kTextLimit)) RaiseTooLong(file, buffer + start, length);
  return TextView(buffer + start, length);
}

// ReadLine on an input record, by the rules of Unix line ends.
inline TextView TakeLineLf(FileRecord& file) {
  if (!file.dataRemains) RaiseAboutNumber(file.number, kInputPastEndOfFile);
  const char* buffer = file.buffer.get();
  size_t start = file.position;
  size_t lf = NextLineEnd(file, start);
  // An LF inside the unread data with no NUL before it ends the line; a CR
  // directly before it belongs to the line end.
  if (lf < file.limit && file.nextNul > lf) {
    size_t end = lf > start && buffer[lf - 1] == '\r' ? lf - 1 : lf;
    if (end - start <= static_cast<size_t>(kTextLimit)) {
      file.position = lf + 1;
      ++file.endsNext;
      return TextView(buffer + start, end - start);
    }
  }
  return ReadLineStepwiseLf(file);
}

inline TextView TakeAnyLine(FileRecord& file) { return file.unixLineEnds ? TakeLineLf(file) : TakeLine(file); }

// Gives back what was read ahead (GiveBackUnread); `afterLine` when a line
// has just been handed out, whose line end then leaves the LF behind its CR
// to the next fetch, as a stream read one byte at a time does.
void GiveBack(FileRecord& file, bool afterLine) {
  if (!file.givesBack || file.mode != FileMode::Input) return;
  size_t from = file.position;
  bool lfBehind = false;
  if (!file.dataRemains) {
    // A fetch has taken the end-of-data byte from the handle.
    from = file.endMarkSeen ? file.limit + 1 : file.fill;
  } else if (afterLine && !file.unixLineEnds && !file.lfPending && from > 0 && file.buffer[from - 1] == '\n') {
    --from;
    lfBehind = true;
  }
  if (from >= file.fill) return;
  if (HostSeek(file.handle, -static_cast<off_t>(file.fill - from), SEEK_CUR) < 0) return;
  file.fill = from;
  if (!file.dataRemains) return;
  if (lfBehind) {
    file.position = from;
    file.lfPending = true;
  }
  file.limit = from;
  file.endMarkSeen = false;
  file.nextNul = from;
  file.indexedTo = from;
  file.endsNext = 0;
  file.endsCount = 0;
}

}  // namespace

void GiveBackUnread(FileRecord& file) { GiveBack(file, false); }

void SetUnixLineEndsHook(void (*hook)(int number)) { unixLineEndsHook = hook; }

TextView ReadLine(int number) {
  NoteFileOperation("read", number);
  FileRecord& file = InputRecord(number, kInputPastEndOfFile);
  if (file.givesBack || file.firstLine) [[unlikely]] {
    TextView line = TakeAnyLine(file);
    if (file.firstLine) NoteFirstLine(file, line);
    GiveBack(file, true);
    return line;
  }
  return TakeAnyLine(file);
}

bool AtEndOfFile(int number) {
  NoteFileOperation("read", number);
  FileRecord& file = InputRecord(number, kBadFileMode);
  if (file.kind == FileKind::Keyboard) RaiseAboutNumber(number, kIllegalFunctionCall);
  ConsumePendingLf(file);
  if (!file.dataRemains) return true;
  if (file.position < file.limit) return false;
  if (!file.endMarkSeen && Refill(file, 0) > 0 && file.limit > 0) return false;
  file.dataRemains = false;
  return true;
}

UnreadBytes PeekUnread(int number) {
  FileRecord& file = InputRecord(number, kBadFileMode);
  size_t end = std::min(file.limit, file.nextNul);
  size_t from = std::min(file.position, end);
  return UnreadBytes{TextView(file.buffer.get() + from, end - from), file.piecesRead};
}

uint64_t PiecesRead(int number) { return InputRecord(number, kBadFileMode).piecesRead; }

void WatchReading(int number) {
  FileRecord& file = InputRecord(number, kBadFileMode);
  // A stream read a byte at a time (a terminal, a serial port) is someone
  // typing or a device talking: its pace is no progress to show.
  if (file.piece <= 1) return;
  file.watched = true;
  StartProgress();
}

InputShape ShapeOfInput(int number) {
  const FileRecord& file = InputRecord(number, kBadFileMode);
  if (file.kind == FileKind::Disk) return InputShape{InputSource::RegularFile, static_cast<int64_t>(file.hostSize)};
  if (file.kind == FileKind::Device && file.device == DeviceWord::None && file.piece > 1 && !file.givesBack) {
    return InputShape{InputSource::Stream, 0};
  }
  return InputShape{InputSource::Other, 0};
}

namespace {

// The first line of a file read in bulk, looked at as NoteFirstLine looks at
// a line read: the bytes handed out up to the first CR, or all of them when
// they hold an LF and no CR; with neither, the line goes on in the next.
void NoteFirstBytes(FileRecord& file, const char* bytes, size_t count) {
  const void* cr = std::memchr(bytes, '\r', count);
  TextView line(bytes, cr == nullptr ? count : static_cast<size_t>(static_cast<const char*>(cr) - bytes));
  if (cr != nullptr || file.unixLineEnds || line.find('\n') != TextView::npos) NoteFirstLine(file, line);
}

// What ReadUnreadBytes hands out.
size_t HandOutBytes(FileRecord& file, const char* bytes, size_t count) {
  if (file.firstLine && count > 0) NoteFirstBytes(file, bytes, count);
  return count;
}

}  // namespace

size_t ReadUnreadBytes(int number, char* into, size_t room) {
  NoteFileOperation("read", number);
  FileRecord& file = InputRecord(number, kInputPastEndOfFile);
  ConsumePendingLf(file);
  if (!file.dataRemains || room == 0) return 0;
  char* buffer = file.buffer.get();
  if (file.position < file.limit) {
    // What the buffer still holds goes first.
    size_t count = std::min(room, file.limit - file.position);
    std::memcpy(into, buffer + file.position, count);
    file.position += count;
    if (file.nextNul < file.position) {
      const void* nul = std::memchr(buffer + file.position, 0, file.limit - file.position);
      file.nextNul = nul == nullptr ? file.limit : static_cast<size_t>(static_cast<const char*>(nul) - buffer);
    }
    return HandOutBytes(file, into, count);
  }
  if (file.endMarkSeen) {
    file.dataRemains = false;
    return 0;
  }
  // Then straight from the host into the caller's room; the buffer stays empty.
  ++file.piecesRead;
  if (file.kind != FileKind::Disk && StreamsWaiting() && HostBytesWaiting(file.handle) <= 0) WriteOutStreams();
  ssize_t count = file.device == DeviceWord::Keyboard ? KeyboardRead(file.handle, into, room)
                                                      : HostRead(file.handle, into, room);
  if (count < 0) {
    RaiseAboutNumber(file.number,
                     FileErrorNumber(file.kind == FileKind::Disk ? FileOperation::Read : FileOperation::DeviceRead,
                                     errno));
  }
  if (file.watched) [[unlikely]]
    ReportProgress(file, static_cast<size_t>(count));
  file.fill = file.position = file.limit = file.nextNul = file.indexedTo = 0;
  file.endsNext = file.endsCount = 0;
  if (count == 0) {
    file.dataRemains = false;
    return 0;
  }
  const void* mark = std::memchr(into, kEndOfData, static_cast<size_t>(count));
  if (mark == nullptr) return HandOutBytes(file, into, static_cast<size_t>(count));
  // Nothing behind the end-of-data byte is ever read.
  file.endMarkSeen = true;
  file.dataRemains = false;
  return HandOutBytes(file, into, static_cast<size_t>(static_cast<const char*>(mark) - into));
}

void RaiseAboutInput(int number, uint16_t error) { RaiseAboutNumber(number, error); }

void NoteLinesWorked(int number, uint64_t lines) { InputRecord(number, kBadFileMode).linesWorked += lines; }
