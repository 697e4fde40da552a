#include "support/files/line_pieces.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/vector/byte_bits.h"

namespace {

// The offset of the first `byte` in [from, size) of `bytes`, or `size`.
size_t Find(const char* bytes, size_t from, size_t size, char byte) {
  if (from >= size) return size;
  const void* found = std::memchr(bytes + from, byte, size - from);
  return found == nullptr ? size : static_cast<size_t>(static_cast<const char*>(found) - bytes);
}

// Whether the CR at `at` ends a line, offset 0 being a line start. A CR is
// text only directly behind an LF of its line. An LF directly behind a CR
// is that CR's line end when the CR ends its line, and text otherwise, so a
// CR behind a CR LF pair has the CR's answer: pairs in a row all share the
// answer of the byte before the first.
bool CrEndsLine(const char* bytes, size_t at) {
  while (at >= 2 && bytes[at - 1] == '\n' && bytes[at - 2] == '\r') at -= 2;
  return at == 0 || bytes[at - 1] != '\n';
}

size_t FindCutAtLf(const char* bytes, size_t size, size_t wanted, bool atEnd) {
  size_t lf = Find(bytes, wanted - 1, size, '\n');
  if (lf < size) return lf + 1;
  return atEnd ? size : kNoCut;
}

size_t FindCutAtCr(const char* bytes, size_t size, size_t wanted, bool atEnd) {
  // A line start at or after `wanted` lies behind a CR at wanted - 2 or later.
  size_t cr = Find(bytes, wanted >= 2 ? wanted - 2 : 0, size, '\r');
  if (cr == size) return atEnd ? size : kNoCut;
  bool ends = CrEndsLine(bytes, cr);
  for (;;) {
    if (ends) {
      // Whether an LF follows is known only once the byte behind is there.
      if (cr + 1 == size) return atEnd ? size : kNoCut;
      size_t cut = cr + 1 + (bytes[cr + 1] == '\n' ? 1 : 0);
      if (cut >= wanted) return cut;
    }
    size_t next = Find(bytes, cr + 1, size, '\r');
    if (next == size) return atEnd ? size : kNoCut;
    // No CR stands between the two, so an LF directly before the next one
    // is text, unless it directly follows this CR: then this CR is text too
    // (one that ends its line has given its cut, at or before `wanted`
    // only when no LF follows it), and so is the next.
    ends = bytes[next - 1] != '\n';
    cr = next;
  }
}

// The line-end bits of the block of 64 bytes from `block` of the piece; a
// block at its end is looked at through a copy, so that no byte past the
// piece is read.
uint64_t BlockBits(const PieceLines& lines, size_t block) {
  const char byte = lines.ends == LineEnds::Lf ? '\n' : '\r';
  if (block + 64 <= lines.size) return ByteBits64(lines.bytes + block, byte);
  char last[64] = {};
  std::memcpy(last, lines.bytes + block, lines.size - block);
  return ByteBits64(last, byte) & ((uint64_t{1} << (lines.size - block)) - 1);
}

// The first line-end byte at or after `from` in the piece, or its size.
// Lines are taken in order, so the blocks are looked at once each.
size_t NextLineEnd(PieceLines& lines, size_t from) {
  if (from >= lines.size) return lines.size;
  if (from >= lines.block + 64) {
    lines.block = from & ~size_t{63};
    lines.endBits = BlockBits(lines, lines.block);
  }
  uint64_t bits = lines.endBits & (~uint64_t{0} << (from - lines.block));
  while (bits == 0) {
    lines.block += 64;
    if (lines.block >= lines.size) return lines.size;
    bits = lines.endBits = BlockBits(lines, lines.block);
  }
  return lines.block + static_cast<size_t>(std::countr_zero(bits));
}

}  // namespace

size_t FindPieceCut(TextView bytes, size_t wanted, bool atEnd, LineEnds ends) {
  const size_t size = bytes.size();
  wanted = std::max<size_t>(wanted, 1);
  if (wanted > size) return atEnd ? size : kNoCut;
  if (ends == LineEnds::Lf) return FindCutAtLf(bytes.data(), size, wanted, atEnd);
  return FindCutAtCr(bytes.data(), size, wanted, atEnd);
}

size_t LastPieceCut(TextView piece, bool atEnd, LineEnds ends) {
  const char* bytes = piece.data();
  const size_t size = piece.size();
  if (size == 0) return kNoCut;
  if (atEnd) return size;
  if (ends == LineEnds::Lf) {
    const void* lf = memrchr(bytes, '\n', size);
    return lf == nullptr ? kNoCut : static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
  }
  // A CR that is the last byte cannot be told yet: an LF may follow.
  size_t end = size - 1;
  while (end > 0) {
    const void* found = memrchr(bytes, '\r', end);
    if (found == nullptr) return kNoCut;
    const size_t cr = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    // The run of CR LF pairs it ends shares its answer (CrEndsLine).
    size_t first = cr;
    while (first >= 2 && bytes[first - 1] == '\n' && bytes[first - 2] == '\r') first -= 2;
    if (first == 0 || bytes[first - 1] != '\n') return cr + 1 + (bytes[cr + 1] == '\n' ? 1 : 0);
    end = first;
  }
  return kNoCut;
}

size_t SqueezeNulRuns(char* bytes, size_t size) {
  size_t out = 0;
  size_t at = 0;
  while (at < size) {
    size_t nul = Find(bytes, at, size, '\0');
    if (out != at) std::memmove(bytes + out, bytes + at, nul - at);
    out += nul - at;
    if (nul == size) break;
    bytes[out++] = '\0';
    at = SkipNuls(bytes, nul + 1, size);
  }
  return out;
}

void StartPieceLines(PieceLines& lines, TextView piece, LineEnds ends, char* joined) {
  lines.bytes = piece.data();
  lines.size = piece.size();
  lines.at = 0;
  lines.nextNul = Find(piece.data(), 0, piece.size(), '\0');
  lines.ends = ends;
  lines.joined = joined;
  lines.block = 0;
  lines.endBits = piece.empty() ? 0 : BlockBits(lines, 0);
}

LineTaken TakePieceLine(PieceLines& lines, TextView& line) {
  const char* bytes = lines.bytes;
  const size_t size = lines.size;
  const size_t start = lines.at;
  if (start >= size) return LineTaken::End;
  // The line's raw bytes are [start, end); the next line starts at `next`.
  size_t end = size;
  size_t next = size;
  if (lines.ends == LineEnds::Lf) {
    // An LF ends the line; a CR directly before it belongs to the line end.
    size_t lf = NextLineEnd(lines, start);
    if (lf < size) {
      next = lf + 1;
      end = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
    }
  } else {
    // A CR ends the line unless an LF of the line stands directly before
    // it; one LF behind it belongs to the line end.
    size_t cr = NextLineEnd(lines, start);
    while (cr < size && cr > start && bytes[cr - 1] == '\n') cr = NextLineEnd(lines, cr + 1);
    if (cr < size) {
      end = cr;
      next = cr + 1 + (cr + 1 < size && bytes[cr + 1] == '\n' ? 1 : 0);
    }
  }
  if (lines.nextNul >= end) {
    if (end - start > static_cast<size_t>(kTextLimit)) return LineTaken::TooLong;
    lines.at = next;
    line = TextView(bytes + start, end - start);
    return LineTaken::Line;
  }
  // The line holds NULs: its other bytes are joined.
  size_t length = 0;
  for (size_t at = start; at < end;) {
    const size_t stop = std::min(lines.nextNul, end);
    if (length + (stop - at) > static_cast<size_t>(kTextLimit)) return LineTaken::TooLong;
    std::memcpy(lines.joined + length, bytes + at, stop - at);
    length += stop - at;
    at = stop;
    if (at < end) {
      at = SkipNuls(bytes, at, end);
      lines.nextNul = Find(bytes, at, size, '\0');
    }
  }
  lines.at = next;
  line = TextView(lines.joined, length);
  return LineTaken::Line;
}

size_t SkipNuls(const char* bytes, size_t from, size_t size) {
  size_t at = from;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (word != 0) break;
  }
  while (at < size && bytes[at] == '\0') ++at;
  return at;
}
