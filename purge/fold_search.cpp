#include "purge/fold_search.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "purge/fold_search_avx2.h"
#include "support/base/ascii.h"
#include "support/vector/bytes16.h"
#include "support/vector/vector_width.h"

namespace {

// The first match at a start position of [from, to), checked one by one.
int ScanStarts(const char* s, size_t from, size_t to, const char* p, size_t m) {
  for (size_t at = from; at < to; ++at) {
    if (MatchesAt(s + at, p, m)) return static_cast<int>(at) + 1;
  }
  return 0;
}

#if defined(__GNUC__)
// Sixteen bytes compared at once. A probe byte that is a letter is compared
// with the case bit set on both sides, so it meets exactly its small and
// capital form.
constexpr size_t kBlock = 16;

struct Probes {
  Bytes16 first, firstFold, last, lastFold;
};

// Nonzero in each of the sixteen start positions from s on where both the
// first and the last byte of the pattern meet.
Bytes16 Candidates(const char* s, size_t m, const Probes& probes) {
  return reinterpret_cast<Bytes16>(((Load16(s) | probes.firstFold) == probes.first) &
                                   ((Load16(s + m - 1) | probes.lastFold) == probes.last));
}

int FindBlocks(const char* s, size_t starts, const UpperPattern& pattern) {
  const char* p = pattern.text.data();
  size_t m = pattern.text.size();
  Probes probes{Bytes16{} + pattern.first, Bytes16{} + pattern.firstFold, Bytes16{} + pattern.last,
                Bytes16{} + pattern.lastFold};
  size_t at = 0;
  for (;;) {
    Bytes16 candidates = Candidates(s + at, m, probes);
    if (AnySet16(candidates)) {
      for (size_t k = 0; k < kBlock; ++k) {
        if (candidates[k] != 0 && MatchesAt(s + at + k, p, m)) return static_cast<int>(at + k) + 1;
      }
    }
    at += kBlock;
    if (at >= starts) return 0;
    // The last block ends at the last start position, overlapping starts
    // already tried (none of which matched).
    if (at + kBlock > starts) at = starts - kBlock;
  }
}
#endif

}  // namespace

UpperPattern PrepareUpperPattern(TextView p) {
  UpperPattern pattern;
  pattern.text = p;
  for (char c : p) {
    if (IsAsciiLower(c)) pattern.neverFound = true;
  }
  if (p.empty()) return pattern;
  auto probe = [](unsigned char c, unsigned char& value, unsigned char& fold) {
    fold = IsAsciiUpper(static_cast<char>(c)) ? 0x20 : 0;
    value = static_cast<unsigned char>(c | fold);
  };
  probe(static_cast<unsigned char>(p.front()), pattern.first, pattern.firstFold);
  probe(static_cast<unsigned char>(p.back()), pattern.last, pattern.lastFold);
  return pattern;
}

int FindTextUpper(TextView t, const UpperPattern& pattern) {
  size_t n = t.size();
  size_t m = pattern.text.size();
  if (n == 0) return 0;
  if (m == 0) return 1;
  if (m > n || pattern.neverFound) return 0;
  size_t starts = n - m + 1;  // start positions at which the pattern fits
#if defined(__x86_64__)
  if (WideVectors() && starts >= 32) return FindUpperBlocks32(t.data(), starts, pattern);
#endif
#if defined(__GNUC__)
  if (starts >= kBlock) return FindBlocks(t.data(), starts, pattern);
#endif
  return ScanStarts(t.data(), 0, starts, pattern.text.data(), m);
}
