// The block search of a piece of an input listing: in one pass over its
// bytes, 64 at a time, without a branch on what it finds, the line-end
// bytes, the NUL bytes and the start positions at which a filter may occur
// (its first and last byte stand there), each as a word of bits per 64
// bytes, so that the lines cut from the piece are then decided by looking at
// bits, and a line's candidates confirmed only where it has any.
// A span of the piece is searched at a time, ahead of the lines, so that its
// bytes are still in the caches when its lines are worked.
//
// Pure work over bytes: a worker thread may search a piece it holds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "reduce/line_search.h"
#include "support/base/run_settings.h"
#include "support/base/text.h"

// The filters the block search looks for: those that can occur only inside
// a line, that is, hold neither a CR nor an LF (and are not empty). An
// occurrence of one of them lies inside the line its first byte is in,
// wherever the line ends.
struct BlockNeedles {
  int count = 0;
  size_t longest = 0;
  Needle needles[NeedleSet::kMax];
  // The first 16 bytes of each (zero behind a shorter one), and the bits of
  // those that count, for the confirmation of a candidate in one compare.
  alignas(16) uint8_t head[NeedleSet::kMax][16];
  uint32_t headBits[NeedleSet::kMax];
};

// The filters[0..count-1] that the block search looks for, and in `others`
// those it leaves (holding a CR or an LF), which the lines are searched for
// one by one; both are views of the filters' texts, which must outlive them.
// An empty filter is in neither: the caller tests it.
void PrepareBlockNeedles(const Text* filters, int count, BlockNeedles& block, NeedleSet& others);

// What the search has found in a piece so far. Bit k of word w stands for
// the byte at 64 w + k; no bit is set past the piece's end.
struct PieceMarks {
  static constexpr size_t kSpan = 16384;  // bytes searched per step
  const char* bytes = nullptr;
  size_t size = 0;
  char endByte = '\r';             // CR with the CR LF rules, LF with the LF rules
  size_t markedTo = 0;             // the bytes [0, markedTo) are searched
  bool anyNul = false;             // a NUL stands among them
  uint64_t* ends = nullptr;        // the line-end bytes (endByte)
  uint64_t* nuls = nullptr;        // the NUL bytes
  uint64_t* candidates = nullptr;  // the start positions where a filter may occur
};

// The words each of a piece's three bit rows takes for a piece of `size`
// bytes (one more than they cover, which NextEndByte may load).
constexpr size_t MarkWords(size_t size) { return size / 64 + 2; }

// The index of the lowest set bit of `bits`, which is not 0 where the
// result is used; without the branch std::countr_zero takes for 0 on a
// processor without a count instruction.
inline size_t LowestBit(uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits | (uint64_t{1} << 63))); }

// Takes `piece` to be searched, its rows in `room` (3 MarkWords(size) words,
// reused from piece to piece); nothing searched yet.
void StartMarks(PieceMarks& marks, TextView piece, LineEnds ends, uint64_t* room);

// Searches the next span of the piece (at least the bytes up to `to`, at
// most the piece).
void MarkThrough(PieceMarks& marks, const BlockNeedles& needles, size_t to);

// NextEndByte past the bytes searched so far: searches the next span.
size_t NextEndByteAhead(PieceMarks& marks, const BlockNeedles& needles, size_t from);

// The first line-end byte at or after `from`, or the piece's size;
// searches further spans as it needs them.
inline size_t NextEndByte(PieceMarks& marks, const BlockNeedles& needles, size_t from) {
  if (from >= marks.markedTo) return NextEndByteAhead(marks, needles, from);
  // Most lines end in the word they start in or the next: the two looked
  // at together, without a branch on which.
  const size_t w = from / 64;
  const uint64_t here = marks.ends[w] & (~uint64_t{0} << (from % 64));
  const uint64_t after = 64 * (w + 1) < marks.markedTo ? marks.ends[w + 1] : 0;
  const size_t at = here != 0 ? 64 * w + LowestBit(here) : 64 * (w + 1) + LowestBit(after);
  if ((here | after) != 0) return at;
  // The word behind may not have been searched yet: from there on.
  for (size_t v = w + 1;; ++v) {
    if (64 * v >= marks.markedTo) return NextEndByteAhead(marks, needles, 64 * v);
    if (marks.ends[v] != 0) return 64 * v + LowestBit(marks.ends[v]);
  }
}

// Whether a bit of `row` is set among the bytes [from, to), which the
// search has reached. A range of up to three words, as most lines are, is
// looked at without a branch on its length.
inline bool AnyMarkIn(const uint64_t* row, size_t from, size_t to) {
  if (from >= to) return false;
  const size_t w0 = from / 64, w1 = (to - 1) / 64;
  const uint64_t head = ~uint64_t{0} << (from % 64);
  const uint64_t tail = ~uint64_t{0} >> (63 - (to - 1) % 64);
  const uint64_t first = row[w0] & head & (w0 == w1 ? tail : ~uint64_t{0});
  const uint64_t last = w1 > w0 ? row[w1] & tail : 0;
  const uint64_t middle = w1 > w0 + 1 ? row[w0 + 1] : 0;
  uint64_t any = first | last | middle;
  for (size_t w = w0 + 2; w < w1; ++w) any |= row[w];
  return any != 0;
}

// The candidates among the bytes [start, end) confirmed: whether a filter
// occurs whole inside them.
bool ConfirmedIn(const PieceMarks& marks, const BlockNeedles& needles, size_t start, size_t end);

// Whether a filter of the block search occurs inside the bytes [start, end)
// (a line without NULs), which the search has reached.
inline bool FilterOccursIn(const PieceMarks& marks, const BlockNeedles& needles, size_t start, size_t end) {
  return AnyMarkIn(marks.candidates, start, end) && ConfirmedIn(marks, needles, start, end);
}
