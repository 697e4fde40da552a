#include "purge/purge_block.h"

#include <cstring>

#include "purge/purge_block_walk.h"
#include "support/files/line_pieces.h"
#include "support/vector/vector_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace purge_block {

namespace {

// The bits of a block 16 bytes at a time (SSE2), or a byte at a time where
// the processor has no SSE2.
struct Loader16 {
#if defined(__SSE2__)
  __m128i first, firstFold, last, lastFold;
  // A pattern of up to 16 bytes as one vector, and a bit for each of its bytes.
  __m128i whole;
  uint32_t wholeBits;
  const char* pattern;
  size_t m;

  explicit Loader16(const Walk& walk)
      : first(_mm_set1_epi8(static_cast<char>(walk.probes.first))),
        firstFold(_mm_set1_epi8(static_cast<char>(walk.probes.firstFold))),
        last(_mm_set1_epi8(static_cast<char>(walk.probes.last))),
        lastFold(_mm_set1_epi8(static_cast<char>(walk.probes.lastFold))),
        whole(_mm_setzero_si128()),
        wholeBits(walk.m >= 16 ? 0xFFFF : (uint32_t{1} << walk.m) - 1),
        pattern(walk.pattern),
        m(walk.m) {
    if (m <= 16) {
      char bytes[16] = {};
      std::memcpy(bytes, pattern, m);
      whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
  }

  // Whether the pattern stands at `at`, a-z taken as A-Z, with `room` bytes
  // from `at` in the piece (at least the pattern's length): a pattern of up
  // to 16 bytes compared at once where 16 bytes can be read.
  bool Matches(const char* at, size_t room) const {
    if (m > 16 || room < 16) return MatchesAt(at, pattern, m);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i small = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    const __m128i upper = _mm_sub_epi8(bytes, _mm_and_si128(small, _mm_set1_epi8(0x20)));
    const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(upper, whole)));
    return (same & wholeBits) == wholeBits;
  }

  static uint64_t Mask(__m128i bytes, __m128i wanted) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
  }

  void Lines(const char* at, BlockBits& bits) const {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      bits.cr |= Mask(bytes, cr) << (16 * k);
      bits.lf |= Mask(bytes, lf) << (16 * k);
      bits.nul |= Mask(bytes, zero) << (16 * k);
      bits.heads |= Mask(_mm_or_si128(bytes, firstFold), first) << (16 * k);
    }
  }

  uint64_t Tails(const char* at) const {
    uint64_t tails = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      tails |= Mask(_mm_or_si128(bytes, lastFold), last) << (16 * k);
    }
    return tails;
  }
#else
  Probes probes;
  const char* pattern;
  size_t m;

  explicit Loader16(const Walk& walk) : probes(walk.probes), pattern(walk.pattern), m(walk.m) {}

  bool Matches(const char* at, size_t /*room*/) const { return MatchesAt(at, pattern, m); }

  void Lines(const char* at, BlockBits& bits) const {
    for (size_t k = 0; k < kBlock; ++k) {
      const auto c = static_cast<unsigned char>(at[k]);
      bits.cr |= static_cast<uint64_t>(c == '\r') << k;
      bits.lf |= static_cast<uint64_t>(c == '\n') << k;
      bits.nul |= static_cast<uint64_t>(c == 0) << k;
      bits.heads |= static_cast<uint64_t>((c | probes.firstFold) == probes.first) << k;
    }
  }

  uint64_t Tails(const char* at) const {
    uint64_t tails = 0;
    for (size_t k = 0; k < kBlock; ++k) {
      const auto c = static_cast<unsigned char>(at[k]);
      tails |= static_cast<uint64_t>((c | probes.lastFold) == probes.last) << k;
    }
    return tails;
  }
#endif
};

// Writes a kept line and the line end behind it.
void PutLine(Walk& walk, TextView line) {
  const TextView lineEnd = walk.piece->lineEnd;
  char* out = walk.piece->out + walk.result.size;
  std::memcpy(out, line.data(), line.size());
  std::memcpy(out + line.size(), lineEnd.data(), lineEnd.size());
  walk.result.size += line.size() + lineEnd.size();
}

Walk StartWalk(const PieceToPurge& piece) {
  Walk walk;
  walk.bytes = piece.bytes.data();
  walk.size = piece.bytes.size();
  walk.lfRules = piece.ends == LineEnds::Lf;
  walk.pattern = piece.pattern->text.data();
  walk.m = piece.pattern->text.size();
  walk.probes = Probes{piece.pattern->first, piece.pattern->firstFold, piece.pattern->last, piece.pattern->lastFold};
  walk.endsAsWritten = piece.lineEnd == (walk.lfRules ? TextView("\n") : TextView("\r\n"));
  walk.piece = &piece;
  return walk;
}

}  // namespace

void CopyKeptLines(Walk& walk, size_t from, size_t to) {
  // Bytes the blocks cover: no NUL, and under the CR rules no LF but the one
  // of a CR LF, so every CR (or LF) ends a line; `to` is a line start.
  const char* const bytes = walk.bytes;
  const char end = walk.lfRules ? '\n' : '\r';
  while (from < to) {
    const auto* found = static_cast<const char*>(std::memchr(bytes + from, end, to - from));
    const size_t at = found == nullptr ? to : static_cast<size_t>(found - bytes);
    size_t textEnd = at;
    size_t next = at + 1;
    if (walk.lfRules) {
      if (at > from && bytes[at - 1] == '\r') textEnd = at - 1;
    } else if (next < to && bytes[next] == '\n') {
      ++next;
    }
    PutLine(walk, TextView(bytes + from, textEnd - from));
    from = next;
  }
}

size_t PurgeLinesUntil(Walk& walk, size_t from, size_t until) {
  PieceLines lines;
  StartPieceLines(lines, TextView(walk.bytes + from, walk.size - from), walk.piece->ends, walk.piece->joined);
  TextView line;
  for (;;) {
    if (from + lines.at > until) return from + lines.at;
    const LineTaken taken = TakePieceLine(lines, line);
    if (taken == LineTaken::End) return walk.size;
    if (taken == LineTaken::TooLong) {
      walk.result.tooLong = true;
      return walk.size;
    }
    ++walk.result.lines;
    if (FindTextUpper(line, *walk.piece->pattern) == 0) PutLine(walk, line);
  }
}

}  // namespace purge_block

PiecePurged PurgePieceByLines(const PieceToPurge& piece) {
  purge_block::Walk walk = purge_block::StartWalk(piece);
  purge_block::PurgeLinesUntil(walk, 0, purge_block::kNone);
  return walk.result;
}

PiecePurged PurgePieceInBlocks(const PieceToPurge& piece) {
  purge_block::Walk walk = purge_block::StartWalk(piece);
  // An empty pattern is in every line but an empty one: no block to seek.
  if (walk.m == 0) {
    purge_block::PurgeLinesUntil(walk, 0, purge_block::kNone);
    return walk.result;
  }
#if defined(__x86_64__)
  if (WideVectors()) {
    purge_block::WalkPieceAvx2(walk);
    return walk.result;
  }
#endif
  purge_block::WalkPiece(walk, purge_block::Loader16(walk));
  return walk.result;
}
