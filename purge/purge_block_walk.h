// The walk of PurgePieceInBlocks over a piece, for the block loaders of
// purge/purge_block.cpp (16 bytes at a time) and purge/purge_block_avx2.cpp
// (32 at a time), each of which inlines it with its own loader.
//
// A block is 64 bytes of the piece, looked at as bit words: its CRs, LFs and
// NULs, and the start positions at which the pattern's first and last byte
// meet (the candidates). In the bytes it covers, every line end is the same
// byte (CR, or LF with the LF rules) and the walk goes from line end to line
// end by bits: a line holds the pattern when its first confirmed match ends
// before its line end. A dropped line ends the run of kept lines before it,
// which is copied out at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "purge/fold_search_avx2.h"
#include "purge/purge_block.h"

namespace purge_block {

// The bits of one block: bit k for the byte at + k.
struct BlockBits {
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t nul = 0;
  uint64_t heads = 0;  // the pattern's first byte, folded as UpperCase folds
};

// The probes of the pattern's first and last byte (UpperPattern's).
struct Probes {
  unsigned char first, firstFold, last, lastFold;
};

constexpr size_t kBlock = 64;
constexpr size_t kNone = SIZE_MAX;

// The walk's record of the piece.
struct Walk {
  const char* bytes = nullptr;
  size_t size = 0;
  bool lfRules = false;
  const char* pattern = nullptr;
  size_t m = 0;
  Probes probes{};
  // The line end written is the bytes' own (CR LF under the CR rules, LF
  // under the LF rules), so kept lines ending in it are copied as they are.
  bool endsAsWritten = false;
  const PieceToPurge* piece = nullptr;
  PiecePurged result;
};

// Copies the lines of [from, to), kept, each with the written line end.
void CopyKeptLines(Walk& walk, size_t from, size_t to);

// Works the lines from the line start `from` one by one up to and with the
// line holding `until`; returns the start of the line after them (the
// size of the piece when the piece is done or a line is too long).
size_t PurgeLinesUntil(Walk& walk, size_t from, size_t until);

// The bits from bit k on (none when k is 64 or more), and below it.
inline uint64_t BitsFrom(size_t k) { return k >= 64 ? 0 : ~uint64_t{0} << k; }
inline uint64_t BitsBelow(size_t k) { return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }
inline size_t Lowest(uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits)); }
inline size_t Highest(uint64_t bits) { return 63 - static_cast<size_t>(std::countl_zero(bits)); }

// Walks the piece from the line start `from` while its bytes are covered;
// returns the line start at which the lines must be taken one by one, with
// `uncovered` the first byte the blocks do not cover, or the size of the
// piece when it is done (or a line is too long). The walk's state is kept
// in locals, which the stores of the copies cannot alias.
template <bool kLfRules, typename Loader>
[[gnu::always_inline]] inline size_t WalkBlocks(Walk& walk, const Loader loader, size_t from, size_t& uncovered) {
  const char* const bytes = walk.bytes;
  const size_t size = walk.size;
  const size_t m = walk.m;
  const bool endsAsWritten = walk.endsAsWritten;
  char* const out = walk.piece->out;
  const size_t limit = static_cast<size_t>(kTextLimit);
  size_t written = walk.result.size;
  uint64_t lines = walk.result.lines;
  size_t oddEndsTo = 0;     // one past the last line end not written as it stands
  size_t runStart = from;   // the first line of the run of kept lines not yet copied
  size_t lineStart = from;  // the line the walk is in
  size_t match = kNone;     // the first match in that line, not yet known to end in it
  uint64_t crBefore = 0;    // the CR bit of the byte before the block

  // The start of the line after the line end at `end`.
  auto nextStart = [&](size_t end) {
    if (kLfRules) return end + 1;
    return end + 1 + (end + 1 < size && bytes[end + 1] == '\n' ? 1 : 0);
  };
  // Where the text of the line from lineStart to the line end at `end`
  // ends: with the LF rules a CR directly before the LF belongs to the line
  // end.
  auto textEnd = [&](size_t end) { return kLfRules && end > lineStart && bytes[end - 1] == '\r' ? end - 1 : end; };
  // The kept lines of [runStart, to): as they stand when their line ends
  // are the written one, else line by line.
  auto copyKept = [&](size_t to) {
    if (runStart >= to) return;
    if (endsAsWritten && oddEndsTo <= runStart) {
      std::memcpy(out + written, bytes + runStart, to - runStart);
      written += to - runStart;
      return;
    }
    walk.result.size = written;
    CopyKeptLines(walk, runStart, to);
    written = walk.result.size;
  };
  auto done = [&](size_t at) {
    walk.result.size = written;
    walk.result.lines = lines;
    return at;
  };
  // A line too long for a text value ends the work before it.
  auto tooLong = [&] {
    copyKept(lineStart);
    walk.result.tooLong = true;
    return done(size);
  };

  // The last block at which the pattern's last byte is loaded with its
  // first: both loads of 64 bytes lie in the piece.
  const bool wholeAny = size >= kBlock + m - 1;
  const size_t wholeUpTo = wholeAny ? size - (kBlock + m - 1) : 0;
  for (size_t block = from; block < size; block += kBlock) {
    BlockBits bits;
    uint64_t candidates = 0;
    if (wholeAny && block <= wholeUpTo) {
      loader.Lines(bytes + block, bits);
      candidates = bits.heads & loader.Tails(bytes + block + m - 1);
    } else {
      // The end of the piece, through a copy, so that no byte past it is read.
      char last[kBlock] = {};
      const size_t count = size - block < kBlock ? size - block : kBlock;
      std::memcpy(last, bytes + block, count);
      loader.Lines(last, bits);
      const uint64_t inPiece = BitsBelow(count);
      bits.cr &= inPiece;
      bits.lf &= inPiece;
      bits.nul &= inPiece;
      // Start positions at which the pattern fits, confirmed whole.
      candidates = size - block >= m ? bits.heads & BitsBelow(size - block - m + 1) : 0;
    }
    uint64_t ends;
    uint64_t odd;
    if (kLfRules) {
      if (bits.nul != 0) {
        uncovered = block + Lowest(bits.nul);
        copyKept(lineStart);
        return done(lineStart);
      }
      ends = bits.lf;
      odd = bits.lf & (bits.cr << 1 | crBefore);
    } else {
      // An LF that does not follow a CR is text, and a CR behind it too.
      const uint64_t uncoveredBits = bits.nul | (bits.lf & ~(bits.cr << 1 | crBefore));
      if (uncoveredBits != 0) {
        uncovered = block + Lowest(uncoveredBits);
        copyKept(lineStart);
        return done(lineStart);
      }
      ends = bits.cr;
      const uint64_t lfAfter = bits.lf >> 1 |
                               (block + kBlock < size && bytes[block + kBlock] == '\n' ? uint64_t{1} << 63 : 0);
      odd = bits.cr & ~lfAfter;
    }
    crBefore = bits.cr >> 63;
    if (odd != 0) oddEndsTo = block + Highest(odd) + 1;

    if (match == kNone && candidates == 0) {
      // No match to settle: the block's lines are kept.
      if (ends != 0) {
        if (textEnd(block + Lowest(ends)) - lineStart > limit) return tooLong();
        lines += static_cast<uint64_t>(std::popcount(ends));
        lineStart = nextStart(block + Highest(ends));
      }
      continue;
    }
    for (;;) {
      if (match != kNone) {
        if (ends == 0) break;
        const size_t end = block + Lowest(ends);
        ends &= ends - 1;
        const size_t lineTextEnd = textEnd(end);
        if (lineTextEnd - lineStart > limit) return tooLong();
        ++lines;
        const size_t next = nextStart(end);
        if (match + m <= lineTextEnd) {
          copyKept(lineStart);
          runStart = next;
        }
        lineStart = next;
        match = kNone;
        candidates &= BitsFrom(lineStart - block);
        continue;
      }
      if (candidates == 0) {
        if (ends != 0) {
          if (textEnd(block + Lowest(ends)) - lineStart > limit) return tooLong();
          lines += static_cast<uint64_t>(std::popcount(ends));
          lineStart = nextStart(block + Highest(ends));
        }
        break;
      }
      const size_t start = block + Lowest(candidates);
      candidates &= candidates - 1;
      // The lines that end before the candidate are kept.
      const uint64_t before = ends & BitsBelow(start - block);
      if (before != 0) {
        if (textEnd(block + Lowest(before)) - lineStart > limit) return tooLong();
        lines += static_cast<uint64_t>(std::popcount(before));
        lineStart = nextStart(block + Highest(before));
        ends &= ~before;
      }
      // A candidate on the LF of a CR LF is in no line.
      if (start >= lineStart && loader.Matches(bytes + start, size - start)) match = start;
    }
  }
  if (lineStart < size) {
    // The last line of the data, without a line end.
    if (size - lineStart > limit) return tooLong();
    ++lines;
    copyKept(lineStart);
    if (match == kNone || match + m > size) {
      const TextView lineEnd = walk.piece->lineEnd;
      std::memcpy(out + written, bytes + lineStart, size - lineStart);
      std::memcpy(out + written + size - lineStart, lineEnd.data(), lineEnd.size());
      written += size - lineStart + lineEnd.size();
    }
    return done(size);
  }
  copyKept(lineStart);
  return done(size);
}

// PurgePieceInBlocks with one loader.
template <typename Loader>
[[gnu::always_inline]] inline void WalkPiece(Walk& walk, const Loader loader) {
  size_t at = 0;
  while (at < walk.size && !walk.result.tooLong) {
    size_t uncovered = kNone;
    at = walk.lfRules ? WalkBlocks<true>(walk, loader, at, uncovered) : WalkBlocks<false>(walk, loader, at, uncovered);
    if (at < walk.size && !walk.result.tooLong) at = PurgeLinesUntil(walk, at, uncovered);
  }
}

#if defined(__x86_64__)
void WalkPieceAvx2(Walk& walk);
#endif

}  // namespace purge_block
