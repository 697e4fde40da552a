#include "reduce/reduce_pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/files/files.h"
#include "support/files/piece_reading.h"

namespace {

constexpr TextView kSeparatorMark = "----------";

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
  PieceMarks marks;      // what the block search found in it
  std::unique_ptr<uint64_t[]> markRoom;
  const char* end = nullptr;  // the end of the piece's bytes
  char lineEnd[2] = {};       // the line end written, an LF one in the first byte
  char joined[kTextLimit];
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

// Where the lines of a piece go while it is worked: the end of its bytes
// so far and its counts, kept apart from the piece's record so that they
// stay in registers while bytes are written.
struct Cursor {
  char* out;
  ListingCounts counts;
};

// Appends a line and its line end to the piece's bytes.
void Put(Cursor& cursor, TextView line, TextView lineEnd) {
  std::memcpy(cursor.out, line.data(), line.size());
  std::memcpy(cursor.out + line.size(), lineEnd.data(), lineEnd.size());
  cursor.out += line.size() + lineEnd.size();
}

bool IsSeparator(TextView line) {
  return line.size() >= kSeparatorMark.size() && line[0] == '-' &&
         std::memcmp(line.data(), kSeparatorMark.data(), kSeparatorMark.size()) == 0;
}

// The bytes [at, at + n) of `line` (MidPart with a start of 1 or more).
TextView Span(TextView line, int start, int n) {
  const size_t from = static_cast<size_t>(start - 1);
  return line.substr(std::min(from, line.size()), static_cast<size_t>(n));
}

// The verdict on a line of the piece without a NUL, at [start, end): the
// separator test, the empty test, then the filters, an occurrence of the
// block search's being a bit among the line's start positions.
LineVerdict Classify(const LineRules& rules, ReducedPiece& piece, TextView line, size_t start, size_t end) {
  if (IsSeparator(line)) {
    if (line == TextView(piece.listing.lastSeparator)) return LineVerdict::Drop;
    piece.listing.lastSeparator.assign(line);
    return LineVerdict::Separator;
  }
  if (line.empty() || rules.filterSet.anyEmpty || FilterOccursIn(piece.marks, rules.blockFilters, start, end))
    return LineVerdict::Drop;
  if (rules.lineFilters.count > 0 && AnyOccursIn(line, rules.lineFilters)) return LineVerdict::Drop;
  return LineVerdict::Keep;
}

// Copies `span` of the piece to `to`, a short one in 32-byte steps where
// they stay inside the piece (whose end is `end`); `to` has kCopySlack
// bytes of room past the span.
constexpr size_t kCopySlack = 32;
void CopySpan(char* to, TextView span, const char* end) {
  const size_t n = span.size();
  const char* from = span.data();
  if (n <= 128 && static_cast<size_t>(end - from) >= (n + 31) / 32 * 32) {
    for (size_t at = 0; at < n; at += 32) std::memcpy(to + at, from + at, 32);
  } else if (n > 0) {
    std::memcpy(to, from, n);
  }
}

// Writes the reduced text of a kept line, its two spans joined and cleared
// of the strip strings, and its line end straight into the piece's bytes;
// false, with the piece's failure set, when the line cannot be reduced.
bool PutReduced(const LineRules& rules, ReducedPiece& piece, Cursor& cursor, TextView line, TextView lineEnd) {
  // MidPart fails on a span start below 1 (or a negative length), JoinText
  // on a reduced text past the text-value limit.
  if (rules.start1 < 1 || rules.len1 < 0 || rules.start2 < 1 || rules.len2 < 0) {
    piece.failure = kIllegalFunctionCall;
    return false;
  }
  const TextView part1 = Span(line, rules.start1, rules.len1);
  const TextView part2 = Span(line, rules.start2, rules.len2);
  if (part1.size() + part2.size() > static_cast<size_t>(kTextLimit)) {
    piece.failure = kIllegalFunctionCall;
    return false;
  }
  char* at = cursor.out;
  CopySpan(at, part1, piece.end);
  CopySpan(at + part1.size(), part2, piece.end);
  const size_t length = rules.stripCount == 0 ? part1.size() + part2.size()
                                              : StripReduced(rules, at, part1.size() + part2.size());
  // Both bytes of the pair, of which an LF line end uses the first.
  std::memcpy(at + length, piece.lineEnd, 2);
  cursor.out += length + lineEnd.size();
  cursor.counts.OutLines += 1;
  cursor.counts.OutBytes += static_cast<int64_t>(length);
  return true;
}

// A line of the piece that holds NULs, its other bytes joined in the
// piece's room, as ReadLine gives it; false when it is too long for a text
// value.
bool JoinWithoutNuls(ReducedPiece& piece, TextView raw, TextView& line) {
  size_t length = 0;
  for (char c : raw) {
    if (c == '\0') continue;
    if (length == static_cast<size_t>(kTextLimit)) return false;
    piece.joined[length++] = c;
  }
  line = TextView(piece.joined, length);
  return true;
}

// On a worker: the piece's lines by the rules, into its slot's record. The
// block search marks a span of the piece at a time; each line is then cut
// at the line-end bytes it found by ReadLine's rules (a CR ends a line
// unless an LF of the line stands directly before it, and takes one LF
// behind it; with the LF rules an LF ends it and takes a CR directly
// before it) and decided by the bits of its bytes. A line that holds a NUL
// is joined without it and goes through the line rules as ReadLine's lines
// do.
void ReducePiece(void* context, const PieceSlot& slot) {
  const Reduction& reduction = *static_cast<const Reduction*>(context);
  const LineRules& rules = *reduction.rules;
  ReducedPiece& piece = *reduction.pieces[static_cast<size_t>(slot.index)];
  const TextView lineEnd = reduction.lineEnd;
  const char* bytes = slot.bytes;
  const size_t size = slot.size;
  piece.separator = false;
  piece.tooLong = false;
  piece.failure = 0;
  piece.end = bytes + size;
  std::memcpy(piece.lineEnd, lineEnd.data(), lineEnd.size());
  // No separator line is empty: the first in the piece is always taken as
  // changed, and kept aside.
  piece.listing.lastSeparator.clear();
  PieceMarks& marks = piece.marks;
  const BlockNeedles& needles = rules.blockFilters;
  StartMarks(marks, TextView(bytes, size), reduction.ends, piece.markRoom.get());
  const bool lfRules = reduction.ends == LineEnds::Lf;
  Cursor cursor{piece.out.get(), ListingCounts{}};
  [&] {
    TextView reduced;
    for (size_t start = 0; start < size;) {
      // The line's bytes are [start, end); the next line starts at `next`.
      size_t end = size;
      size_t next = size;
      size_t at = NextEndByte(marks, needles, start);
      if (lfRules) {
        if (at < size) {
          next = at + 1;
          end = at > start && bytes[at - 1] == '\r' ? at - 1 : at;
        }
      } else {
        while (at < size && at > start && bytes[at - 1] == '\n') at = NextEndByte(marks, needles, at + 1);
        if (at < size) {
          end = at;
          next = at + 1 + (at + 1 < size && bytes[at + 1] == '\n' ? 1 : 0);
        }
      }
      TextView line(bytes + start, end - start);
      const bool nuls = marks.anyNul && AnyMarkIn(marks.nuls, start, end);
      if (nuls ? !JoinWithoutNuls(piece, line, line) : line.size() > static_cast<size_t>(kTextLimit)) {
        piece.tooLong = true;
        return;
      }
      cursor.counts.InLines += 1;
      cursor.counts.InBytes += static_cast<int64_t>(line.size());
      LineVerdict verdict = nuls ? ClassifyQuietly(rules, piece.listing, line, reduced, piece.failure)
                                 : Classify(rules, piece, line, start, end);
      switch (verdict) {
        case LineVerdict::Separator:
          if (piece.separator) {
            Put(cursor, line, lineEnd);
          } else {
            piece.separator = true;
            piece.separatorAt = static_cast<size_t>(cursor.out - piece.out.get());
            piece.firstSeparator.assign(line);
          }
          break;
        case LineVerdict::Keep:
          if (nuls) {
            if (piece.failure != 0) return;
            cursor.counts.OutLines += 1;
            cursor.counts.OutBytes += static_cast<int64_t>(reduced.size());
            Put(cursor, reduced, lineEnd);
          } else if (!PutReduced(rules, piece, cursor, line, lineEnd)) {
            return;
          }
          break;
        case LineVerdict::Drop: break;
      }
      start = next;
    }
  }();
  piece.size = static_cast<size_t>(cursor.out - piece.out.get());
  piece.counts = cursor.counts;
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
  const size_t capacity = PieceCapacity(PieceSize());
  // The strip strings' probes read a little past a reduced text.
  const size_t room = LinesWrittenRoom(capacity) + std::max(kProbeRoom, kCopySlack) + 2;
  for (int k = 0; k < PieceSlots(settings.threads); ++k) {
    auto piece = std::make_unique<ReducedPiece>();
    piece->out.reset(new char[room]);
    piece->markRoom.reset(new uint64_t[3 * MarkWords(capacity)]());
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
