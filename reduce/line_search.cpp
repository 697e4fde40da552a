#include "reduce/line_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Sixteen bytes as one vector (SSE2 on x86-64, NEON on AArch64, plain
// words elsewhere); comparisons give 00h or FFh per byte.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Needles searched in one pass over a line; more are searched one by one.
constexpr int kMaxProbes = 32;

uint64_t Load8(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

Bytes16 Load16(const char* at) {
  Bytes16 bytes;
  memcpy(&bytes, at, sizeof bytes);
  return bytes;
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

// A needle of one byte or more. Its first and last byte are tested at many
// positions at once; the bytes between only where both match.
struct Probe {
  const char* bytes;
  size_t length;
  uint8_t firstByte;
  uint8_t lastByte;
  Bytes16 first;  // firstByte in every lane
  Bytes16 last;

  static Probe Of(TextView p) {
    uint8_t firstByte = static_cast<uint8_t>(p.front());
    uint8_t lastByte = static_cast<uint8_t>(p.back());
    return Probe{p.data(), p.size(), firstByte, lastByte, Bytes16{} + firstByte, Bytes16{} + lastByte};
  }

  bool MiddleAt(const char* at) const { return length <= 2 || memcmp(at + 1, bytes + 1, length - 2) == 0; }

  // The first match among the flagged positions from `at` (8 flags), or -1.
  long Confirm(const char* h, size_t at, uint64_t flags) const {
    while (flags != 0) {
      size_t position = at + static_cast<size_t>(FirstFlagged(flags));
      if (MiddleAt(h + position)) return static_cast<long>(position);
      flags = DropFirst(flags);
    }
    return -1;
  }
};

// The end-byte flags of 16 positions, as two words of high bits.
struct Flags16 {
  uint64_t low;
  uint64_t high;
  bool Any() const { return (low | high) != 0; }
};

[[gnu::always_inline]] inline Flags16 Block16(Bytes16 starts, const char* ends, const Probe& p) {
  Bytes16 hits = (Bytes16)((starts == p.first) & (Load16(ends) == p.last));
  Flags16 flags;
  memcpy(&flags.low, &hits, 8);
  memcpy(&flags.high, reinterpret_cast<const char*>(&hits) + 8, 8);
  return flags;
}

// First match among the flagged positions of a block, or -1; kept out of
// the scanning loops, as flagged positions are rare.
[[gnu::noinline]] long Confirm16(const char* h, size_t at, const Probe& p, Flags16 flags) {
  long found = p.Confirm(h, at, flags.low & kHigh);
  if (found >= 0) return found;
  return p.Confirm(h, at + 8, flags.high & kHigh);
}

long Try16(const char* h, size_t at, const Probe& p) {
  Flags16 flags = Block16(Load16(h + at), h + at + p.length - 1, p);
  return flags.Any() ? Confirm16(h, at, p, flags) : -1;
}

long Try8(const char* h, size_t at, const Probe& p) {
  uint64_t starts = Load8(h + at) ^ (kOnes * p.firstByte);
  uint64_t ends = Load8(h + at + p.length - 1) ^ (kOnes * p.lastByte);
  uint64_t flags = ZeroBytes(starts | ends);
  return flags == 0 ? -1 : p.Confirm(h, at, flags);
}

// The first match of p in h[0..n), or -1 (p.length <= n). The last block
// is moved back to end at the last position at which p fits; the positions
// it tests again held no match.
long FirstMatch(const char* h, size_t n, const Probe& p) {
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
        p.MiddleAt(h + at)) {
      return static_cast<long>(at);
    }
  }
  return -1;
}

bool AnyFlag(Bytes16 hits) {
  uint64_t low, high;
  memcpy(&low, &hits, 8);
  memcpy(&high, reinterpret_cast<const char*>(&hits) + 8, 8);
  return (low | high) != 0;
}

// The probes of the needles last searched for, kept from line to line:
// the filters stay the same for a whole run. A probe refers to its needle's
// own bytes, so it is still exact while the needle's address, length, first
// and last byte are unchanged; any change rebuilds the set.
struct ProbeSet {
  Probe probes[kMaxProbes];
  int count = -1;
  bool hasEmpty = false;  // an empty needle occurs in every non-empty line
  size_t longest = 0;
  size_t shortest = 0;

  bool Matches(const Text* needles, int n) const {
    if (n != count) return false;
    for (int k = 0; k < n; ++k) {
      const Text& needle = needles[k];
      const Probe& probe = probes[k];
      if (probe.bytes != needle.data() || probe.length != needle.size()) return false;
      if (!needle.empty() && (probe.firstByte != static_cast<uint8_t>(needle.front()) ||
                              probe.lastByte != static_cast<uint8_t>(needle.back()))) {
        return false;
      }
    }
    return true;
  }

  void Build(const Text* needles, int n) {
    count = n;
    hasEmpty = false;
    longest = 0;
    shortest = SIZE_MAX;
    for (int k = 0; k < n; ++k) {
      if (needles[k].empty()) {
        hasEmpty = true;
        probes[k] = Probe{needles[k].data(), 0, 0, 0, Bytes16{}, Bytes16{}};
        continue;
      }
      probes[k] = Probe::Of(needles[k]);
      longest = std::max(longest, needles[k].size());
      shortest = std::min(shortest, needles[k].size());
    }
  }
};

ProbeSet probeSet;

// Whether one of the probes matches among the 16 positions from `at`, a
// block past which the shorter needles may run out of positions: theirs
// are moved back to end at their last position. Kept out of the scanning
// loop, as flagged positions are rare.
[[gnu::noinline]] bool ConfirmAny(const char* h, size_t n, size_t at, const ProbeSet& set) {
  for (int k = 0; k < set.count; ++k) {
    const Probe& p = set.probes[k];
    size_t start = std::min(at, n - p.length + 1 - 16);
    Flags16 flags = Block16(Load16(h + start), h + start + p.length - 1, p);
    if (flags.Any() && Confirm16(h, start, p, flags) >= 0) return true;
  }
  return false;
}

// AnyOccursIn for a non-empty line and at most kMaxProbes needles.
bool AnyProbeMatches(TextView line, const ProbeSet& set) {
  const char* h = line.data();
  const size_t n = line.size();
  if (set.hasEmpty) return true;
  if (set.count == 0) return false;
  if (n < set.longest + 15) {
    // A short line: each needle that fits on its own.
    for (int k = 0; k < set.count; ++k) {
      if (set.probes[k].length <= n && FirstMatch(h, n, set.probes[k]) >= 0) return true;
    }
    return false;
  }
  // One pass over the line in blocks of 16 positions for all needles at
  // once: first the blocks in which every needle fits, then the few at the
  // end, where a needle that has run out of positions tests its last block.
  size_t at = 0;
  for (; at + 16 <= n - set.longest + 1; at += 16) {
    Bytes16 starts = Load16(h + at);
    Bytes16 hits{};
    for (int k = 0; k < set.count; ++k) {
      const Probe& p = set.probes[k];
      hits |= (Bytes16)((starts == p.first) & (Load16(h + at + p.length - 1) == p.last));
    }
    if (AnyFlag(hits) && ConfirmAny(h, n, at, set)) return true;
  }
  for (; at < n - set.shortest + 1; at += 16) {
    Bytes16 hits{};
    for (int k = 0; k < set.count; ++k) {
      const Probe& p = set.probes[k];
      size_t start = std::min(at, n - p.length + 1 - 16);
      hits |= (Bytes16)((Load16(h + start) == p.first) & (Load16(h + start + p.length - 1) == p.last));
    }
    if (AnyFlag(hits) && ConfirmAny(h, n, at, set)) return true;
  }
  return false;
}

}  // namespace

int FindInLine(TextView t, TextView p) {
  if (t.empty()) return 0;
  if (p.empty()) return 1;
  if (p.size() > t.size()) return 0;
  long found = FirstMatch(t.data(), t.size(), Probe::Of(p));
  return found < 0 ? 0 : static_cast<int>(found) + 1;
}

bool AnyOccursIn(TextView line, const Text* needles, int count) {
  if (line.empty() || count <= 0) return false;
  if (count > kMaxProbes) {
    for (int k = 0; k < count; ++k) {
      if (FindInLine(line, needles[k]) > 0) return true;
    }
    return false;
  }
  if (!probeSet.Matches(needles, count)) probeSet.Build(needles, count);
  return AnyProbeMatches(line, probeSet);
}
