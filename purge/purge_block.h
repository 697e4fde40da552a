// The purge of one piece of a target as a block: the lines of the piece that
// do not hold the pattern, written with the output's line end, the same
// bytes as the lines ReadLine gives would be written one by one.
//
// Pure work over bytes (no host call, no raise, no run-wide record), so a
// worker thread may run it; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "purge/fold_search.h"
#include "support/base/run_settings.h"
#include "support/base/text.h"

// What a piece leaves: the bytes written, the lines read, and whether the
// work ended before a line too long for a text value (ReadLine raises 5
// there; the bytes written are those of the lines before it).
struct PiecePurged {
  size_t size = 0;
  uint64_t lines = 0;
  bool tooLong = false;
};

// Where a piece is purged: the piece (bytes beginning at a line start and
// ending at one, or at the end of the data), its line-end rules, the
// pattern, the line end written after every kept line, and the rooms the
// work writes into.
struct PieceToPurge {
  TextView bytes;
  LineEnds ends = LineEnds::CrLf;
  const UpperPattern* pattern = nullptr;
  TextView lineEnd;
  char* out = nullptr;     // LinesWrittenRoom(bytes.size()) bytes
  char* joined = nullptr;  // kJoinedRoom bytes, for a line holding NULs
};

// The piece worked in blocks of 64 bytes: the pattern sought through the
// whole piece, the line ends found in the same pass, every kept run of lines
// whose line ends are already the written one copied at once. Bytes the
// block rules do not cover (a NUL; with the CR rules an LF that is text) are
// worked line by line from the start of their line.
PiecePurged PurgePieceInBlocks(const PieceToPurge& piece);

// The piece worked a line at a time (TakePieceLine, FindTextUpper): the
// reference the blocks are checked against, and their way past the bytes
// they do not cover.
PiecePurged PurgePieceByLines(const PieceToPurge& piece);
