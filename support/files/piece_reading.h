// Reading an input in pieces for workers on other threads: each piece begins
// at a line start and ends at one (or at the end of the data), so that its
// lines (support/files/line_pieces.h) are exactly those ReadLine would give
// in turn. Reading is main-thread work: it goes through the file service.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // A stream: a read that finds fewer bytes than it asks for ends the piece
  // at its last line start, so that a slow writer's lines are worked as
  // they come rather than once a whole piece has come.
  bool stream = false;
};

// Starts reading input `number` (open for input, a regular file or a
// stream) in pieces of about `wanted` bytes (1 or more).
void StartPieceReader(PieceReader& reader, int number, LineEnds ends, size_t wanted);

// Fills `room` (PieceCapacity bytes) with the next piece and returns its
// size: from the next line start to the first line start at or after the
// wanted size (for a stream whose read came back short, the last line start
// read), or to the end of the data; 0 once the data is used up. When
// no line start can be found in the whole room, the piece is the room and
// its last line is too long for a text value. A failing read raises.
size_t ReadPiece(PieceReader& reader, char* room);

// Whether the data is used up: every byte has been handed out in a piece.
bool PiecesEnded(const PieceReader& reader);

// Working an input in pieces on worker threads.
//
// The pieces are read on the main thread and handed to the workers, a fixed
// number of them in flight; `work` runs on a worker over one piece, and
// `take` on the main thread over each piece worked, strictly in the order of
// the pieces. `work` must be pure work over the piece and the caller's
// record of its slot (no host call, no raise, no run-wide record); `take`
// may do anything, a raise included, which ends the work: the pieces under
// way are finished and the others dropped before it goes on.
struct PieceSlot {
  int index = 0;  // the slot, 0 to slots - 1, for the caller's records of it
  const char* bytes = nullptr;
  size_t size = 0;
};
struct PieceWork {
  void (*work)(void* context, const PieceSlot& slot) = nullptr;
  void (*take)(void* context, const PieceSlot& slot) = nullptr;
  void* context = nullptr;
};

// The number of pieces in flight for `threads` workers, and so the number
// of slot records the caller of WorkInPieces keeps; and the size the pieces
// are cut at (PieceCapacity gives the room each takes at most).
int PieceSlots(int threads);
size_t PieceSize();

// The room a block of lines written from a piece of `size` bytes needs at
// most: a line of n bytes read takes at least n + 1 (its line end), or n at
// the end of the data, and one written from it at most 2 n and a line end.
constexpr size_t LinesWrittenRoom(size_t size) { return 2 * size + 2; }

// Works input `number` in pieces on `threads` workers (the run's thread
// count). Returns the number of pieces worked, 0 when the input held no byte.
uint64_t WorkInPieces(int number, LineEnds ends, int threads, const PieceWork& work);

// Whether input `number` is worked in pieces in this run: a regular file of
// more than a few MiB (on one thread too, the pieces then worked on the main
// thread), or, with more than one thread, a stream.
bool WorkedInPieces(int number);
