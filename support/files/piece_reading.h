// Reading an input in pieces for workers on other threads: each piece begins
// at a line start and ends at one (or at the end of the data), so that its
// lines (support/files/line_pieces.h) are exactly those ReadLine would give
// in turn. Main thread only: it reads through the file service.
#pragma once

#include <cstddef>
#include <memory>

#include "support/base/run_settings.h"
#include "support/base/text.h"

// A piece holds up to its wanted size and this much more: enough that a
// piece in which no line start can be found past the wanted size, even once
// its NUL runs are squeezed to one NUL each, holds a line too long for a
// text value.
constexpr size_t kPieceReach = 128 * 1024;

// The room a piece of `wanted` bytes needs.
constexpr size_t PieceCapacity(size_t wanted) { return wanted + kPieceReach; }

struct PieceReader {
  int number = 0;
  LineEnds ends = LineEnds::CrLf;
  size_t wanted = 0;
  // The bytes behind the last cut, which begin the next piece.
  std::unique_ptr<char[]> carry;
  size_t carried = 0;
  bool ended = false;  // the file has no byte left behind them
};

// Starts reading input `number` (open for input, a regular file or a
// stream) in pieces of about `wanted` bytes (1 or more).
void StartPieceReader(PieceReader& reader, int number, LineEnds ends, size_t wanted);

// Fills `room` (PieceCapacity bytes) with the next piece and returns its
// size: from the next line start to the first line start at or after the
// wanted size, or to the end of the data; 0 once the data is used up. When
// no line start can be found in the whole room, the piece is the room and
// its last line is too long for a text value. A failing read raises.
size_t ReadPiece(PieceReader& reader, char* room);

// Whether the data is used up: every byte has been handed out in a piece.
bool PiecesEnded(const PieceReader& reader);
