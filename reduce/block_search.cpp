#include "reduce/block_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reduce/block_search_avx2.h"
#include "reduce/line_search_avx2.h"
#include "support/vector/byte_bits.h"
#include "support/vector/bytes16.h"
#include "support/vector/vector_width.h"

namespace {

// The bits of the 16 bytes of `bytes` that equal those at `wanted`.
uint32_t EqualBits16(Bytes16 bytes, const uint8_t* wanted) {
  Bytes16 same = (Bytes16)(bytes == Load16(reinterpret_cast<const char*>(wanted)));
#if defined(__SSE2__)
  __m128i vector;
  std::memcpy(&vector, &same, sizeof vector);
  return static_cast<uint32_t>(_mm_movemask_epi8(vector));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(same[i] & 1) << i;
  return bits;
#endif
}

// Whether needle p occurs at `s` of the piece and fits in it.
bool OccursAt(const PieceMarks& marks, size_t s, const Needle& p) {
  const char* at = marks.bytes + s;
  return p.length <= marks.size - s && static_cast<uint8_t>(at[0]) == p.firstByte &&
         static_cast<uint8_t>(at[p.length - 1]) == p.lastByte && MiddleAt(p, at);
}

// The candidates of one needle among the start positions of the block at
// `at` whose loads would run past the piece: one by one.
uint64_t CandidatesNearEnd(const PieceMarks& marks, size_t at, const Needle& p) {
  if (p.length > marks.size - at) return 0;
  const size_t fits = std::min<size_t>(64, marks.size - p.length + 1 - at);
  uint64_t bits = 0;
  for (size_t i = 0; i < fits; ++i) {
    const char* c = marks.bytes + at + i;
    bits |= static_cast<uint64_t>(static_cast<uint8_t>(c[0]) == p.firstByte &&
                                  static_cast<uint8_t>(c[p.length - 1]) == p.lastByte)
            << i;
  }
  return bits;
}

// Marks the block of 64 bytes at `at` with 16-byte compares, the bytes of
// a block at the piece's end looked at through a copy, so that no byte past
// the piece is read.
void MarkBlock(PieceMarks& marks, const BlockNeedles& needles, size_t at) {
  const char* h = marks.bytes + at;
  uint64_t ends, nuls;
  if (at + 64 <= marks.size) {
    ends = ByteBits64(h, marks.endByte);
    nuls = ByteBits64(h, '\0');
  } else {
    char last[64];
    std::memset(last, 1, sizeof last);
    std::memcpy(last, h, marks.size - at);
    const uint64_t inside = (uint64_t{1} << (marks.size - at)) - 1;
    ends = ByteBits64(last, marks.endByte) & inside;
    nuls = ByteBits64(last, '\0') & inside;
  }
  uint64_t candidates = 0;
  for (int k = 0; k < needles.count; ++k) {
    const Needle& p = needles.needles[k];
    if (at + 63 + p.length <= marks.size) {
      candidates |= ByteBits64(h, static_cast<char>(p.firstByte)) &
                    ByteBits64(h + p.length - 1, static_cast<char>(p.lastByte));
    } else {
      candidates |= CandidatesNearEnd(marks, at, p);
    }
  }
  const size_t w = at / 64;
  marks.ends[w] = ends;
  marks.nuls[w] = nuls;
  marks.anyNul = marks.anyNul || nuls != 0;
  marks.candidates[w] = candidates;
}

}  // namespace

namespace {

// ConfirmedIn for K needles (K > 0), or needles.count of them when K is 0,
// so that the test of the few a configuration mostly has is unrolled.
template <int K>
bool ConfirmedAmong(const PieceMarks& marks, const BlockNeedles& needles, size_t start, size_t end) {
  const int count = K > 0 ? K : needles.count;
  const size_t w1 = (end - 1) / 64;
  uint64_t bits = marks.candidates[start / 64] & (~uint64_t{0} << (start % 64));
  for (size_t w = start / 64;; bits = marks.candidates[++w]) {
    if (w == w1) bits &= ~uint64_t{0} >> (63 - (end - 1) % 64);
    for (; bits != 0; bits &= bits - 1) {
      const size_t s = 64 * w + LowestBit(bits);
      if (s + 16 <= marks.size) {
        // Each needle's first 16 bytes in one compare, all the needles
        // without a branch on which one matches; a longer one's rest only
        // where they match.
        const Bytes16 bytes = Load16(marks.bytes + s);
        bool any = false;
        for (int k = 0; k < count; ++k) {
          const Needle& p = needles.needles[k];
          const bool head = (EqualBits16(bytes, needles.head[k]) & needles.headBits[k]) == needles.headBits[k];
          const bool fits = p.length <= end - s;
          any |= head & fits & (p.length <= 16);
          if (p.length > 16 && head && fits) {
            any |= std::memcmp(marks.bytes + s + 16, p.bytes + 16, p.length - 16) == 0;
          }
        }
        if (any) return true;
      } else {
        for (int k = 0; k < count; ++k) {
          if (needles.needles[k].length <= end - s && OccursAt(marks, s, needles.needles[k])) return true;
        }
      }
    }
    if (w == w1) return false;
  }
}

}  // namespace

bool ConfirmedIn(const PieceMarks& marks, const BlockNeedles& needles, size_t start, size_t end) {
  switch (needles.count) {
    case 1: return ConfirmedAmong<1>(marks, needles, start, end);
    case 2: return ConfirmedAmong<2>(marks, needles, start, end);
    case 3: return ConfirmedAmong<3>(marks, needles, start, end);
    case 4: return ConfirmedAmong<4>(marks, needles, start, end);
    default: return ConfirmedAmong<0>(marks, needles, start, end);
  }
}

void PrepareBlockNeedles(const Text* filters, int count, BlockNeedles& block, NeedleSet& others) {
  block = BlockNeedles{};
  others = NeedleSet{};
  others.shortest = SIZE_MAX;
  for (int k = 0; k < count; ++k) {
    const TextView bytes = filters[k];
    if (bytes.empty()) continue;
    const Needle p{bytes.data(), bytes.size(), static_cast<uint8_t>(bytes.front()), static_cast<uint8_t>(bytes.back())};
    if (bytes.find_first_of("\r\n") == TextView::npos) {
      const size_t head = std::min<size_t>(bytes.size(), 16);
      std::memset(block.head[block.count], 0, 16);
      std::memcpy(block.head[block.count], bytes.data(), head);
      block.headBits[block.count] = (uint32_t{1} << head) - 1;
      block.needles[block.count++] = p;
      block.longest = std::max(block.longest, p.length);
    } else {
      others.needles[others.count++] = p;
      others.longest = std::max(others.longest, p.length);
      others.shortest = std::min(others.shortest, p.length);
    }
  }
}

void StartMarks(PieceMarks& marks, TextView piece, LineEnds ends, uint64_t* room) {
  marks.bytes = piece.data();
  marks.size = piece.size();
  marks.endByte = ends == LineEnds::Lf ? '\n' : '\r';
  marks.markedTo = 0;
  marks.anyNul = false;
  const size_t words = MarkWords(piece.size());
  marks.ends = room;
  marks.nuls = room + words;
  marks.candidates = room + 2 * words;
}

void MarkThrough(PieceMarks& marks, const BlockNeedles& needles, size_t to) {
  size_t at = marks.markedTo;
  const size_t end = std::min(marks.size, std::max(to, at + PieceMarks::kSpan));
#if defined(__x86_64__)
  if (WideVectors()) at = MarkBlocks32(marks, needles, at, end);
#endif
  for (; at < end; at += 64) MarkBlock(marks, needles, at);
  marks.markedTo = std::min(at, marks.size);
}

size_t NextEndByteAhead(PieceMarks& marks, const BlockNeedles& needles, size_t from) {
  if (from >= marks.size) return marks.size;
  MarkThrough(marks, needles, from + 1);
  return NextEndByte(marks, needles, from);
}

namespace {

// The start positions among the candidates `bits` of the word at `at` at
// which a filter occurs and fits in the piece, K needles unrolled as in
// ConfirmedAmong (0: needles.count of them).
template <int K>
uint64_t ConfirmedStarts(const PieceMarks& marks, const BlockNeedles& needles, size_t at, uint64_t bits) {
  const int count = K > 0 ? K : needles.count;
  uint64_t confirmed = 0;
  for (; bits != 0; bits &= bits - 1) {
    const size_t bit = LowestBit(bits);
    const size_t s = at + bit;
    bool any = false;
    if (s + 16 <= marks.size) {
      const Bytes16 bytes = Load16(marks.bytes + s);
      for (int k = 0; k < count; ++k) {
        const Needle& p = needles.needles[k];
        const bool head = (EqualBits16(bytes, needles.head[k]) & needles.headBits[k]) == needles.headBits[k];
        const bool fits = p.length <= marks.size - s;
        any |= head & fits & (p.length <= 16);
        if (p.length > 16 && head && fits) {
          any |= std::memcmp(marks.bytes + s + 16, p.bytes + 16, p.length - 16) == 0;
        }
      }
    } else {
      for (int k = 0; k < count; ++k) any |= OccursAt(marks, s, needles.needles[k]);
    }
    confirmed |= static_cast<uint64_t>(any) << bit;
  }
  return confirmed;
}

uint64_t ConfirmedStartsIn(const PieceMarks& marks, const BlockNeedles& needles, size_t at, uint64_t bits) {
  if (bits == 0) return 0;
  switch (needles.count) {
    case 1: return ConfirmedStarts<1>(marks, needles, at, bits);
    case 2: return ConfirmedStarts<2>(marks, needles, at, bits);
    case 3: return ConfirmedStarts<3>(marks, needles, at, bits);
    case 4: return ConfirmedStarts<4>(marks, needles, at, bits);
    default: return ConfirmedStarts<0>(marks, needles, at, bits);
  }
}

// a + b + carry, the carry out left in `carry`.
uint64_t AddWithCarry(uint64_t a, uint64_t b, uint64_t& carry) {
  uint64_t sum;
  const bool over1 = __builtin_add_overflow(a, b, &sum);
  const bool over2 = __builtin_add_overflow(sum, carry, &sum);
  carry = static_cast<uint64_t>(over1 | over2);
  return sum;
}

// The bits at and below bit `k`.
uint64_t UpTo(size_t k) { return ~uint64_t{0} >> (63 - k); }

}  // namespace

size_t SkipDroppedLines(PieceMarks& marks, const BlockNeedles& needles, size_t start, int64_t& lines, int64_t& bytes) {
  const bool lfRules = marks.endByte == '\n';
  const char other = lfRules ? '\r' : '\n';
  const char* text = marks.bytes;
  size_t w = start / 64;
  // The bytes from `start` on in the first word; the line start there.
  uint64_t from = ~uint64_t{0} << (start % 64);
  uint64_t first = uint64_t{1} << (start % 64);
  // What the byte before the word was: a line-end byte, the other byte of
  // the pair, a CR that starts a line (the LF rules' empty line "\r\n").
  uint64_t endBefore = start % 64 == 0 && w > 0 && text[64 * w - 1] == marks.endByte ? 1 : 0;
  uint64_t otherBefore = start % 64 == 0 && w > 0 && text[64 * w - 1] == other ? 1 : 0;
  uint64_t startCrBefore = 0;
  // The carries of the occurrences and of the '-' line starts to their
  // line's end, across the words.
  uint64_t matchCarry = 0, dashCarry = 0;
  int64_t skippedLines = 0, skippedBytes = 0, pendingBytes = 0;
  size_t lastEnd = SIZE_MAX;
  for (;; ++w) {
    const size_t at = 64 * w;
    if (at + 64 >= marks.size) break;
    if (at + 64 > marks.markedTo) MarkThrough(marks, needles, at + 64);
    const uint64_t ends = marks.ends[w] & from;
    if (marks.ends[w] == 0 || (marks.nuls[w] & from) != 0) break;
    const uint64_t rawEnds = marks.ends[w];
    const uint64_t others = ByteBits64(text + at, other);
    const uint64_t afterEnd = (rawEnds << 1) | endBefore;
    const uint64_t afterOther = (others << 1) | otherBefore;
    uint64_t starts, endBytes, empty, crEnds = 0;
    if (lfRules) {
      starts = (afterEnd & from) | first;
      const uint64_t startCr = starts & others;
      empty = ends & (starts | (startCr << 1) | startCrBefore);
      startCrBefore = startCr >> 63;
      // An LF's line end takes a CR directly before it.
      endBytes = rawEnds;
      crEnds = ends & afterOther;
    } else {
      // An LF that does not follow a CR may be a line's text: worked by
      // the line rules.
      if ((others & from & ~afterEnd) != 0) break;
      starts = (((afterEnd & ~others) | afterOther) & from) | first;
      empty = ends & starts;
      endBytes = rawEnds | others;
    }
    endBefore = rawEnds >> 63;
    otherBefore = others >> 63;
    const uint64_t inLine = ~rawEnds;
    const uint64_t matches = ConfirmedStartsIn(marks, needles, at, marks.candidates[w] & from);
    const uint64_t dashes = ByteBits64(text + at, '-') & starts;
    const uint64_t matchEnds = AddWithCarry(inLine, matches, matchCarry) & ends;
    const uint64_t dashEnds = AddWithCarry(inLine, dashes, dashCarry) & ends;
    const uint64_t bad = ends & ~((matchEnds | empty) & ~dashEnds);
    const uint64_t skipped = bad == 0 ? ends : ends & ((bad & (~bad + 1)) - 1);
    const uint64_t textBits = ~endBytes & from;
    if (skipped != 0) {
      const size_t last = 63 - static_cast<size_t>(std::countl_zero(skipped));
      skippedLines += std::popcount(skipped);
      skippedBytes += pendingBytes + std::popcount(textBits & UpTo(last)) - std::popcount(skipped & crEnds);
      pendingBytes = std::popcount(textBits & ~UpTo(last));
      lastEnd = at + last;
    } else {
      pendingBytes += std::popcount(textBits);
    }
    if (bad != 0) break;
    from = ~uint64_t{0};
    first = 0;
  }
  if (lastEnd == SIZE_MAX) return start;
  lines += skippedLines;
  bytes += skippedBytes;
  size_t next = lastEnd + 1;
  if (!lfRules && next < marks.size && text[next] == '\n') ++next;
  return next;
}
