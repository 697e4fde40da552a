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
