#include "purge/purge_pieces.h"

#include <cstring>
#include <memory>
#include <vector>

#include "purge/purge_block.h"
#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/files/files.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"

namespace {

// What a worker leaves of one piece: the lines kept, each with its line
// end, and whether it met a line too long (the piece's work ends there).
struct PurgedPiece {
  std::unique_ptr<char[]> out;
  size_t size = 0;
  uint64_t lines = 0;
  bool tooLong = false;
  char joined[kJoinedRoom];
};

struct Purge {
  const UpperPattern* pattern = nullptr;
  LineEnds ends = LineEnds::CrLf;
  TextView lineEnd;
  int from = 0;
  int to = 0;
  std::vector<std::unique_ptr<PurgedPiece>> pieces;
};

// On a worker: the piece's lines without the pattern, into its slot's room.
void PurgePiece(void* context, const PieceSlot& slot) {
  const Purge& purge = *static_cast<const Purge*>(context);
  PurgedPiece& piece = *purge.pieces[static_cast<size_t>(slot.index)];
  const PiecePurged purged = PurgePieceInBlocks(PieceToPurge{TextView(slot.bytes, slot.size), purge.ends, purge.pattern,
                                                             purge.lineEnd, piece.out.get(), piece.joined});
  piece.size = purged.size;
  piece.lines = purged.lines;
  piece.tooLong = purged.tooLong;
}

// On the main thread, in the order of the pieces.
void TakePiece(void* context, const PieceSlot& slot) {
  Purge& purge = *static_cast<Purge*>(context);
  const PurgedPiece& piece = *purge.pieces[static_cast<size_t>(slot.index)];
  FileWriteBlock(purge.to, TextView(piece.out.get(), piece.size));
  NoteLinesWorked(purge.from, piece.lines);
  if (piece.tooLong) RaiseAboutInput(purge.from, kIllegalFunctionCall);
}

}  // namespace

void PurgeInPieces(int from, int to, const UpperPattern& pattern) {
  const LineEnds ends = CurrentRunSettings().lineEnds;
  const int threads = CurrentRunSettings().threads;
  Purge purge;
  purge.pattern = &pattern;
  purge.ends = ends;
  purge.lineEnd = WrittenLineEnd(to);
  purge.from = from;
  purge.to = to;
  const size_t room = LinesWrittenRoom(PieceCapacity(PieceSize()));
  for (int k = 0; k < PieceSlots(threads); ++k) {
    purge.pieces.push_back(std::make_unique<PurgedPiece>());
    purge.pieces.back()->out.reset(new char[room]);
  }
  WorkInPieces(from, ends, threads, PieceWork{PurgePiece, TakePiece, &purge});
}
