#include "purge/fold_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kCaseBits = 0x2020202020202020ull;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// 80h in each byte of `word` that is zero, 0 in every other byte (exact:
// no borrow runs from one byte into the next).
uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// True when the m bytes at s, upper-cased, are the m bytes of p.
bool MatchesAt(const char* s, const char* p, size_t m) {
  for (size_t k = 0; k < m; ++k) {
    if (Upper(s[k]) != p[k]) return false;
  }
  return true;
}

// One byte of the pattern as an eight-byte probe: a capital letter is
// compared with the case bit set on both sides, so that it meets exactly its
// small and capital forms; any other byte is compared as it is.
struct Probe {
  uint64_t value;
  uint64_t fold;
};

Probe MakeProbe(char c) {
  uint64_t byte = static_cast<uint8_t>(c);
  if (IsCapital(c)) return {kOnes * (byte | 0x20), kCaseBits};
  return {kOnes * byte, 0};
}

// 80h in each byte of the eight at s that meets the probe.
uint64_t Hits(const char* s, Probe probe) { return ZeroBytes((LoadWord(s) | probe.fold) ^ probe.value); }

}  // namespace

int FindTextUpper(TextView t, TextView p) {
  size_t n = t.size();
  size_t m = p.size();
  if (n == 0) return 0;
  if (m == 0) return 1;
  if (m > n) return 0;
  for (char c : p) {
    if (c >= 'a' && c <= 'z') return 0;  // an upper-cased text holds none
  }
  const char* s = t.data();
  const char* q = p.data();
  size_t lastStart = n - m;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight start positions at a time: candidates are where both the first
    // and the last byte of the pattern meet; each is then checked whole.
    Probe first = MakeProbe(q[0]);
    Probe last = MakeProbe(q[m - 1]);
    for (; i + 8 <= lastStart + 1; i += 8) {
      uint64_t candidates = Hits(s + i, first) & Hits(s + i + m - 1, last);
      while (candidates != 0) {
        size_t at = i + static_cast<size_t>(std::countr_zero(candidates)) / 8;
        if (MatchesAt(s + at, q, m)) return static_cast<int>(at) + 1;
        candidates &= candidates - 1;
      }
    }
  }
  for (; i <= lastStart; ++i) {
    if (MatchesAt(s + i, q, m)) return static_cast<int>(i) + 1;
  }
  return 0;
}
