#include "reduce/reduce_pieces.h"

#include <cstring>
#include <memory>
#include <vector>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/files/files.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"

namespace {

// What a worker leaves of one piece. Its first separator line is passed on
// or not by the separator before the piece, which only the main thread
// knows: the worker keeps it aside with the place it would take among the
// piece's lines, and decides every later one by the separator before it in
// the piece.
struct ReducedPiece {
  std::unique_ptr<char[]> out;
  size_t size = 0;
  ListingCounts counts;
  bool separator = false;  // the piece holds a separator line
  size_t separatorAt = 0;  // where in `out` the first one goes
  Text firstSeparator;
  // Where the piece's work ended: at a line too long for a text value, or at
  // a kept line that could not be reduced (the error number).
  bool tooLong = false;
  uint16_t failure = 0;
  ListingState listing;  // the line rules' state over the piece
  char joined[kJoinedRoom];
};

struct Reduction {
  const LineRules* rules = nullptr;
  ListingState* listing = nullptr;
  LineEnds ends = LineEnds::CrLf;
  TextView lineEnd;
  int input = 0;
  int output = 0;
  std::vector<std::unique_ptr<ReducedPiece>> pieces;
};

// Appends a line and its line end to the piece's bytes.
void Put(ReducedPiece& piece, TextView line, TextView lineEnd) {
  char* at = piece.out.get() + piece.size;
  std::memcpy(at, line.data(), line.size());
  std::memcpy(at + line.size(), lineEnd.data(), lineEnd.size());
  piece.size += line.size() + lineEnd.size();
}

// On a worker: the piece's lines by the rules, into its slot's record.
void ReducePiece(void* context, const PieceSlot& slot) {
  const Reduction& reduction = *static_cast<const Reduction*>(context);
  ReducedPiece& piece = *reduction.pieces[static_cast<size_t>(slot.index)];
  const TextView bytes(slot.bytes, slot.size);
  piece.size = 0;
  piece.counts = ListingCounts{};
  piece.separator = false;
  piece.tooLong = false;
  piece.failure = 0;
  // No separator line is empty: the first in the piece is always taken as
  // changed, and kept aside.
  piece.listing.lastSeparator.clear();
  SearchAheadThrough(piece.listing, bytes);
  PieceLines lines;
  StartPieceLines(lines, bytes, reduction.ends, piece.joined);
  TextView line, reduced;
  for (LineTaken taken; (taken = TakePieceLine(lines, line)) != LineTaken::End;) {
    if (taken == LineTaken::TooLong) {
      piece.tooLong = true;
      return;
    }
    piece.counts.InLines += 1;
    piece.counts.InBytes += static_cast<int64_t>(line.size());
    switch (ClassifyQuietly(*reduction.rules, piece.listing, line, reduced, piece.failure)) {
      case LineVerdict::Separator:
        if (piece.separator) {
          Put(piece, line, reduction.lineEnd);
        } else {
          piece.separator = true;
          piece.separatorAt = piece.size;
          piece.firstSeparator.assign(line);
        }
        break;
      case LineVerdict::Keep:
        if (piece.failure != 0) return;
        piece.counts.OutLines += 1;
        piece.counts.OutBytes += static_cast<int64_t>(reduced.size());
        Put(piece, reduced, reduction.lineEnd);
        break;
      case LineVerdict::Drop: break;
    }
  }
}

// On the main thread, in the order of the pieces: the piece's lines to the
// output, its first separator line when it differs from the one before.
void TakePiece(void* context, const PieceSlot& slot) {
  Reduction& reduction = *static_cast<Reduction*>(context);
  ReducedPiece& piece = *reduction.pieces[static_cast<size_t>(slot.index)];
  ListingState& listing = *reduction.listing;
  const char* out = piece.out.get();
  if (piece.separator) {
    FileWriteBlock(reduction.output, TextView(out, piece.separatorAt));
    if (piece.firstSeparator != listing.lastSeparator) {
      FileWriteBytes(reduction.output, piece.firstSeparator);
      FileWriteBytes(reduction.output, reduction.lineEnd);
    }
    FileWriteBlock(reduction.output, TextView(out + piece.separatorAt, piece.size - piece.separatorAt));
    listing.lastSeparator.assign(piece.listing.lastSeparator);
  } else {
    FileWriteBlock(reduction.output, TextView(out, piece.size));
  }
  listing.counts.InLines += piece.counts.InLines;
  listing.counts.InBytes += piece.counts.InBytes;
  listing.counts.OutLines += piece.counts.OutLines;
  listing.counts.OutBytes += piece.counts.OutBytes;
  NoteLinesWorked(reduction.input, static_cast<uint64_t>(piece.counts.InLines));
  // Raised as ReadLine and ClassifyAndReduce raise them.
  if (piece.tooLong) RaiseAboutInput(reduction.input, kIllegalFunctionCall);
  if (piece.failure != 0) RaiseError(piece.failure);
}

}  // namespace

void ReduceInPieces(const LineRules& rules, ListingState& listing, int input, int output) {
  const RunSettings& settings = CurrentRunSettings();
  Reduction reduction;
  reduction.rules = &rules;
  reduction.listing = &listing;
  reduction.ends = settings.lineEnds;
  reduction.lineEnd = WrittenLineEnd(output);
  reduction.input = input;
  reduction.output = output;
  const size_t room = LinesWrittenRoom(PieceCapacity(PieceSize()));
  for (int k = 0; k < PieceSlots(settings.threads); ++k) {
    auto piece = std::make_unique<ReducedPiece>();
    piece->out.reset(new char[room]);
    // Room enough that a worker never asks for memory.
    piece->firstSeparator.reserve(static_cast<size_t>(kTextLimit));
    piece->listing.lastSeparator.reserve(static_cast<size_t>(kTextLimit));
    reduction.pieces.push_back(std::move(piece));
  }
  const int64_t linesBefore = listing.counts.InLines;
  WorkInPieces(input, settings.lineEnds, settings.threads, PieceWork{ReducePiece, TakePiece, &reduction});
  // A listing without a line fails as its first ReadLine does.
  if (listing.counts.InLines == linesBefore) ReadLine(input);
}
