// The bytes of an input cut into pieces at line starts, and the lines of one
// piece, by the rules of ReadLine: so that pieces can be worked apart, on
// other threads, and give exactly the lines the reader gives one by one.
//
// Pure work over bytes: nothing here calls the host, raises or reads a
// run-wide record, so a worker thread may use all of it. The bytes are data
// up to the first end-of-data byte only (ReadUnreadBytes stops there).
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/base/run_settings.h"
#include "support/base/text.h"

// No line start can be told from the bytes at hand.
constexpr size_t kNoCut = SIZE_MAX;

// The first line start at or after `wanted` (at least 1) in `bytes`, whose
// offset 0 is a line start; when `atEnd` (no data follows), the end of the
// bytes if there is none before it. A line start is the offset behind a
// whole line end: with CR LF rules a CR that ends a line and the one LF
// behind it (a CR that is the last byte counts only at the end of the data,
// as an LF may follow), with LF rules an LF.
size_t FindPieceCut(TextView bytes, size_t wanted, bool atEnd, LineEnds ends);

// The last line start after offset 0 that can be told from `bytes`, whose
// offset 0 is a line start (the end of the bytes when `atEnd`); kNoCut when
// there is none.
size_t LastPieceCut(TextView bytes, bool atEnd, LineEnds ends);

// Makes every run of NUL bytes in [0, size) one NUL and returns the size
// left. The lines of the bytes stay the same (a NUL is dropped, and one
// parts an LF from a CR as a run does), while a line holding long NUL runs
// takes less room.
size_t SqueezeNulRuns(char* bytes, size_t size);

// The first byte in [from, size) of `bytes` that is not NUL, or `size`.
size_t SkipNuls(const char* bytes, size_t from, size_t size);

// The lines of one piece: bytes that begin at a line start and end at a line
// start or at the end of the data. A line without a NUL is a view of the
// piece; one with NULs is assembled without them in `joined`, and stays good
// until the next line is taken.
struct PieceLines {
  const char* bytes = nullptr;
  size_t size = 0;
  size_t at = 0;       // the first raw byte of the next line
  size_t nextNul = 0;  // the first NUL at or behind `at`, or `size`
  LineEnds ends = LineEnds::CrLf;
  char* joined = nullptr;  // room for kTextLimit bytes
  // The line-end bytes (CR, or LF) of the 64 bytes from `block`, as bits,
  // those before the last one handed out cleared.
  size_t block = 0;
  uint64_t endBits = 0;
};

// Room `joined` must offer for StartPieceLines.
constexpr size_t kJoinedRoom = static_cast<size_t>(kTextLimit);

void StartPieceLines(PieceLines& lines, TextView piece, LineEnds ends, char* joined);

enum class LineTaken {
  Line,     // `line` is the next line
  End,      // the piece holds no further line
  TooLong,  // the next line is longer than a text value (ReadLine raises 5)
};

LineTaken TakePieceLine(PieceLines& lines, TextView& line);
