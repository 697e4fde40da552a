// MoveBytes: memmove for the short runs of the line loops (a span, a line,
// the tail behind a strip string), inline: up to 128 bytes as a few loads
// that may overlap, all made before any store, so the source and the
// destination may overlap too. Longer runs go to memmove.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace move_bytes {

struct Block16 {
  char bytes[16];
};

template <typename Word>
inline Word Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <typename Word>
inline void Store(char* at, const Word& word) {
  std::memcpy(at, &word, sizeof word);
}

}  // namespace move_bytes

inline void MoveBytes(char* to, const char* from, size_t count) {
  using move_bytes::Block16;
  using move_bytes::Load;
  using move_bytes::Store;
  if (count <= 16) {
    if (count >= 8) {
      uint64_t head = Load<uint64_t>(from), tail = Load<uint64_t>(from + count - 8);
      Store(to, head);
      Store(to + count - 8, tail);
    } else if (count >= 4) {
      uint32_t head = Load<uint32_t>(from), tail = Load<uint32_t>(from + count - 4);
      Store(to, head);
      Store(to + count - 4, tail);
    } else if (count > 0) {
      char first = from[0], middle = from[count / 2], last = from[count - 1];
      to[0] = first;
      to[count / 2] = middle;
      to[count - 1] = last;
    }
    return;
  }
  if (count <= 32) {
    Block16 a = Load<Block16>(from), b = Load<Block16>(from + count - 16);
    Store(to, a);
    Store(to + count - 16, b);
    return;
  }
  if (count <= 64) {
    Block16 a = Load<Block16>(from), b = Load<Block16>(from + 16);
    Block16 c = Load<Block16>(from + count - 32), d = Load<Block16>(from + count - 16);
    Store(to, a);
    Store(to + 16, b);
    Store(to + count - 32, c);
    Store(to + count - 16, d);
    return;
  }
  if (count <= 128) {
    Block16 a = Load<Block16>(from), b = Load<Block16>(from + 16), c = Load<Block16>(from + 32),
            d = Load<Block16>(from + 48);
    Block16 e = Load<Block16>(from + count - 64), f = Load<Block16>(from + count - 48),
            g = Load<Block16>(from + count - 32), h = Load<Block16>(from + count - 16);
    Store(to, a);
    Store(to + 16, b);
    Store(to + 32, c);
    Store(to + 48, d);
    Store(to + count - 64, e);
    Store(to + count - 48, f);
    Store(to + count - 32, g);
    Store(to + count - 16, h);
    return;
  }
  std::memmove(to, from, count);
}
