#include "reduce/line_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "reduce/line_search_avx2.h"
#include "support/vector/bytes16.h"
#include "support/vector/vector_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every search tests a needle's first and last byte at many start positions
// at once and compares the bytes between only where both stand: 32
// positions at a time with AVX2 where the processor has it, 16 at a time
// (the compiler's vector types: SSE2, NEON or plain words) otherwise and on
// lines too short for 32, and 8 or one at a time on the shortest. A block
// that would run past the last start position is moved back to end there;
// the positions it tests again held no match. No load reaches past either
// text.
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

uint64_t Load8(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of every byte of `word` that is zero, and of no other byte.
uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word) & kHigh; }

// Index of the byte that the first flagged high bit belongs to, in memory order.
int FirstFlagged(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(flags) / 8;
  } else {
    return std::countl_zero(flags) / 8;
  }
}

// Clears the flag FirstFlagged reported.
uint64_t DropFirst(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return flags & (flags - 1);
  } else {
    return flags & ~(uint64_t{1} << (63 - std::countl_zero(flags)));
  }
}

Needle NeedleOf(TextView p) {
  return Needle{p.data(), p.size(), static_cast<uint8_t>(p.front()), static_cast<uint8_t>(p.back())};
}

// The first match of p among the flagged positions from `at` (8 flags), or -1.
long ConfirmFlags(const Needle& p, const char* h, size_t at, uint64_t flags) {
  while (flags != 0) {
    size_t position = at + static_cast<size_t>(FirstFlagged(flags));
    if (MiddleAt(p, h + position)) return static_cast<long>(position);
    flags = DropFirst(flags);
  }
  return -1;
}

// The end-byte flags of 16 positions, as two words of high bits.
struct Flags16 {
  uint64_t low;
  uint64_t high;
  bool Any() const { return (low | high) != 0; }
};

[[gnu::always_inline]] inline Flags16 Block16(Bytes16 starts, const char* ends, const Needle& p) {
  Bytes16 hits = (Bytes16)((starts == (Bytes16{} + p.firstByte)) & (Load16(ends) == (Bytes16{} + p.lastByte)));
  Flags16 flags;
  memcpy(&flags.low, &hits, 8);
  memcpy(&flags.high, reinterpret_cast<const char*>(&hits) + 8, 8);
  return flags;
}

// First match among the flagged positions of a block, or -1; kept out of
// the scanning loops, as flagged positions are rare.
[[gnu::noinline]] long Confirm16(const char* h, size_t at, const Needle& p, Flags16 flags) {
  long found = ConfirmFlags(p, h, at, flags.low & kHigh);
  if (found >= 0) return found;
  return ConfirmFlags(p, h, at + 8, flags.high & kHigh);
}

long Try16(const char* h, size_t at, const Needle& p) {
  Flags16 flags = Block16(Load16(h + at), h + at + p.length - 1, p);
  return flags.Any() ? Confirm16(h, at, p, flags) : -1;
}

long Try8(const char* h, size_t at, const Needle& p) {
  uint64_t starts = Load8(h + at) ^ (kOnes * p.firstByte);
  uint64_t ends = Load8(h + at + p.length - 1) ^ (kOnes * p.lastByte);
  uint64_t flags = ZeroBytes(starts | ends);
  return flags == 0 ? -1 : ConfirmFlags(p, h, at, flags);
}

// The first match of p in h[0..n), or -1 (p.length <= n), 16 positions at a
// time or fewer.
long FirstMatch16(const char* h, size_t n, const Needle& p) {
  const size_t count = n - p.length + 1;  // positions at which p fits
  if (count >= 16) {
    for (size_t at = 0; at < count; at += 16) {
      long found = Try16(h, std::min(at, count - 16), p);
      if (found >= 0) return found;
    }
    return -1;
  }
  if (count >= 8) {
    long found = Try8(h, 0, p);
    return found >= 0 || count == 8 ? found : Try8(h, count - 8, p);
  }
  for (size_t at = 0; at < count; ++at) {
    if (static_cast<uint8_t>(h[at]) == p.firstByte && static_cast<uint8_t>(h[at + p.length - 1]) == p.lastByte &&
        MiddleAt(p, h + at)) {
      return static_cast<long>(at);
    }
  }
  return -1;
}

// Whether one of the needles matches among the 16 positions from `at`, a
// block past which the shorter needles may run out of positions: theirs
// are moved back to end at their last position. Kept out of the scanning
// loop, as flagged positions are rare.
[[gnu::noinline]] bool ConfirmAny16(const char* h, size_t n, size_t at, const NeedleSet& set) {
  for (int k = 0; k < set.count; ++k) {
    const Needle& p = set.needles[k];
    size_t start = std::min(at, n - p.length + 1 - 16);
    Flags16 flags = Block16(Load16(h + start), h + start + p.length - 1, p);
    if (flags.Any() && Confirm16(h, start, p, flags) >= 0) return true;
  }
  return false;
}

// Whether a needle matches in h[0..n), 16 positions at a time: in one pass
// for all needles when each has 16 positions or more, else each needle
// that fits on its own.
bool AnyMatches16(const char* h, size_t n, const NeedleSet& set) {
  if (n < set.longest + 15) {
    for (int k = 0; k < set.count; ++k) {
      if (set.needles[k].length <= n && FirstMatch16(h, n, set.needles[k]) >= 0) return true;
    }
    return false;
  }
  // First the blocks in which every needle fits, then the few at the end,
  // where a needle that has run out of positions tests its last block.
  size_t at = 0;
  for (; at + 16 <= n - set.longest + 1; at += 16) {
    Bytes16 starts = Load16(h + at);
    Bytes16 hits{};
    for (int k = 0; k < set.count; ++k) {
      const Needle& p = set.needles[k];
      hits |= (Bytes16)((starts == (Bytes16{} + p.firstByte)) &
                        (Load16(h + at + p.length - 1) == (Bytes16{} + p.lastByte)));
    }
    if (AnySet16(hits) && ConfirmAny16(h, n, at, set)) return true;
  }
  for (; at < n - set.shortest + 1; at += 16) {
    Bytes16 hits{};
    for (int k = 0; k < set.count; ++k) {
      const Needle& p = set.needles[k];
      size_t start = std::min(at, n - p.length + 1 - 16);
      hits |= (Bytes16)((Load16(h + start) == (Bytes16{} + p.firstByte)) &
                        (Load16(h + start + p.length - 1) == (Bytes16{} + p.lastByte)));
    }
    if (AnySet16(hits) && ConfirmAny16(h, n, at, set)) return true;
  }
  return false;
}

// The first match of p in h[0..n), or -1 (p.length <= n).
long FirstMatch(const char* h, size_t n, const Needle& p) {
#if defined(__x86_64__)
  if (WideVectors() && n - p.length + 1 >= 32) return FirstMatch32(h, n - p.length + 1, p);
#endif
  return FirstMatch16(h, n, p);
}

// The piece search. Every block flags 32 start positions for all needles at
// once (first and last byte, as above), without a branch on what it finds;
// the positions near the piece's end at which a needle's loads would run
// past it are flagged one by one.

// The flags of the 16 start positions from `at` for needle p, as bits.
uint32_t Flags16Bits(const char* h, size_t at, const Needle& p) {
  Bytes16 hits = (Bytes16)((Load16(h + at) == (Bytes16{} + p.firstByte)) &
                           (Load16(h + at + p.length - 1) == (Bytes16{} + p.lastByte)));
#if defined(__SSE2__)
  __m128i vector;
  memcpy(&vector, &hits, sizeof vector);
  return static_cast<uint32_t>(_mm_movemask_epi8(vector));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(hits[i] & 1) << i;
  return bits;
#endif
}

// The flags of the 32 start positions from `at` for needle p.
uint32_t Flags32(const char* h, size_t at, const Needle& p) {
  return Flags16Bits(h, at, p) | Flags16Bits(h, at + 16, p) << 16;
}

// Flags blocks of 32 start positions from `at` while every needle's loads
// stay inside the piece and the block starts before `to`; returns where
// they ended.
size_t SearchBlocks16(PieceSearch& search, const NeedleSet& set, size_t at, size_t to) {
  const char* h = search.begin;
  for (; at < to && at + 31 + set.longest <= search.size; at += 32) {
    uint32_t any = 0;
    for (int k = 0; k < set.count; ++k) any |= Flags32(h, at, set.needles[k]);
    search.flags[(at - search.from) / 32] = any;
  }
  return at;
}

// Flags the start positions [from, from + kSpan) of the piece.
void SearchSpan(PieceSearch& search, const NeedleSet& set, size_t from) {
  const size_t to = std::min(from + PieceSearch::kSpan, search.size);
  search.from = from;
  search.to = to;
  size_t at = from;
#if defined(__x86_64__)
  if (WideVectors()) at = SearchBlocks32(search, set, at, to);
#endif
  at = SearchBlocks16(search, set, at, to);
  // The start positions left, near the piece's end: one by one, for the
  // needles that fit there.
  for (; at < to; at += 32) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 32 && at + i < to; ++i) {
      const char* c = search.begin + at + i;
      for (int k = 0; k < set.count; ++k) {
        const Needle& p = set.needles[k];
        if (at + i + p.length <= search.size && static_cast<uint8_t>(c[0]) == p.firstByte &&
            static_cast<uint8_t>(c[p.length - 1]) == p.lastByte) {
          bits |= uint32_t{1} << i;
        }
      }
    }
    search.flags[(at - from) / 32] = bits;
  }
}

// Whether a needle occurs at `at` and ends by `end`.
bool OccursAt(const NeedleSet& set, const char* at, const char* end) {
  for (int k = 0; k < set.count; ++k) {
    const Needle& p = set.needles[k];
    if (p.length <= static_cast<size_t>(end - at) && static_cast<uint8_t>(at[0]) == p.firstByte &&
        static_cast<uint8_t>(at[p.length - 1]) == p.lastByte && MiddleAt(p, at)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void StartPiece(PieceSearch& search, TextView piece) {
  search.begin = piece.data();
  search.size = piece.size();
  search.from = 0;
  search.to = 0;
}

bool PieceHolds(const PieceSearch& search, TextView line) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(line.data());
  const uintptr_t begin = reinterpret_cast<uintptr_t>(search.begin);
  return start >= begin && line.size() <= PieceSearch::kSpan && start - begin <= search.size &&
         line.size() <= search.size - (start - begin);
}

bool AnyOccursInPiece(PieceSearch& search, const NeedleSet& set, TextView line) {
  if (set.count == 0 || set.anyEmpty) return AnyOccursIn(line, set);
  if (line.size() < set.shortest) return false;
  const size_t start = static_cast<size_t>(line.data() - search.begin);
  const size_t end = start + line.size();
  if (start < search.from || end > search.to) SearchSpan(search, set, start);
  // The start positions [start, last] at which the shortest needle fits:
  // first whether any is flagged, in one test, then those that are.
  const size_t first = start - search.from;
  const size_t last = end - set.shortest - search.from;
  const size_t w0 = first / 32, w1 = last / 32;
  const uint32_t head = ~uint32_t{0} << (first % 32), tail = ~uint32_t{0} >> (31 - last % 32);
  uint32_t any = search.flags[w0] & head & (w0 == w1 ? tail : ~uint32_t{0});
  for (size_t w = w0 + 1; w < w1; ++w) any |= search.flags[w];
  if (w1 > w0) any |= search.flags[w1] & tail;
  if (any == 0) return false;
  // The words from w0 to w1, the first cut by `head` before the walk and the
  // last by `tail` in it, so that few values stay live through the walk.
  const char* h = search.begin + search.from + 32 * w0;
  const char* lineEnd = line.data() + line.size();
  uint32_t bits = search.flags[w0] & head;
  for (size_t w = w0;; h += 32) {
    if (w == w1) bits &= tail;
    for (; bits != 0; bits &= bits - 1) {
      if (OccursAt(set, h + static_cast<size_t>(std::countr_zero(bits)), lineEnd)) return true;
    }
    if (w == w1) return false;
    bits = search.flags[++w];
  }
}

int FindInLine(TextView t, TextView p) {
  if (t.empty()) return 0;
  if (p.empty()) return 1;
  if (p.size() > t.size()) return 0;
  long found = FirstMatch(t.data(), t.size(), NeedleOf(p));
  return found < 0 ? 0 : static_cast<int>(found) + 1;
}

NeedleSet PrepareNeedles(const Text* needles, int count) {
  NeedleSet set;
  set.count = count;
  set.longest = 0;
  set.shortest = SIZE_MAX;
  for (int k = 0; k < set.count; ++k) {
    const Text& needle = needles[k];
    if (needle.empty()) {
      set.anyEmpty = true;
      continue;
    }
    set.needles[k] = NeedleOf(needle);
    set.longest = std::max(set.longest, needle.size());
    set.shortest = std::min(set.shortest, needle.size());
  }
  return set;
}

bool AnyOccursIn(TextView line, const NeedleSet& set) {
  if (line.empty() || set.count == 0) return false;
  if (set.anyEmpty) return true;
  const size_t n = line.size();
  if (set.shortest > n) return false;
#if defined(__x86_64__)
  if (WideVectors() && n >= set.longest + 31) return AnyMatches32(line.data(), n, set);
#endif
  return AnyMatches16(line.data(), n, set);
}

ProbeSet PrepareProbes(const Text* needles, int count) {
  ProbeSet set;
  for (int k = 0; k < count; ++k) {
    TextView needle = needles[k];
    if (needle.empty()) return set;
    const uint8_t first = static_cast<uint8_t>(needle.front()), last = static_cast<uint8_t>(needle.back());
    int p = 0;
    while (p < set.count && !(set.first[p] == first && set.last[p] == last && set.length[p] == needle.size())) ++p;
    if (p == set.count) {
      set.first[p] = first;
      set.last[p] = last;
      set.length[p] = needle.size();
      set.longest = std::max(set.longest, needle.size());
      ++set.count;
    }
    set.probeOf[k] = static_cast<uint8_t>(p);
  }
  set.usable = true;
  set.needles = count;
  return set;
}

namespace {

uint32_t FlaggedProbes16(const char* t, size_t n, const ProbeSet& set) {
  uint32_t flagged = 0;
  for (int p = 0; p < set.count; ++p) {
    if (set.length[p] > n) continue;
    const Needle probe{nullptr, set.length[p], set.first[p], set.last[p]};
    const size_t fits = n - set.length[p] + 1;
    for (size_t at = 0; at < fits; at += 32) {
      if (FlaggedBelow(Flags32(t, at, probe), at, fits)) {
        flagged |= uint32_t{1} << p;
        break;
      }
    }
  }
  return flagged;
}

}  // namespace

uint32_t FlaggedProbes(TextView text, const ProbeSet& set) {
#if defined(__x86_64__)
  if (WideVectors()) return FlaggedProbes32(text.data(), text.size(), set);
#endif
  return FlaggedProbes16(text.data(), text.size(), set);
}
