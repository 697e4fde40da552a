#include "reduce/block_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/vector/vector_width.h"

namespace {

// A piece in a heap block of exactly its size, so that a read past its end
// is caught by the address sanitizer, and the rows of its marks.
struct Piece {
  explicit Piece(const std::string& text) : bytes(new char[std::max<size_t>(text.size(), 1)]), size(text.size()) {
    memcpy(bytes.get(), text.data(), text.size());
  }
  std::unique_ptr<char[]> bytes;
  size_t size;
};

// The three rows as the search leaves them, one bool per byte, and for
// ranges of the lengths of lines from every few bytes, whether a filter
// occurs inside them.
struct Rows {
  std::vector<bool> ends, nuls, candidates;
  std::vector<bool> occurs;
  bool operator==(const Rows&) const = default;
};

bool Bit(const uint64_t* row, size_t at) { return ((row[at / 64] >> (at % 64)) & 1) != 0; }

// Calls `range(from, to)` for the ranges of Rows::occurs, in order.
template <typename Range>
void EveryRange(size_t size, Range range) {
  for (size_t from = 0; from <= size; from += 7) {
    for (size_t to = from; to <= std::min(size, from + 200); to += 3) range(from, to);
  }
}

// What the search finds; also checks that the bits past the piece's end
// are clear and that AnyMarkIn agrees with the rows.
Rows Searched(const std::string& text, const std::vector<Text>& filters, LineEnds ends) {
  Piece piece(text);
  BlockNeedles needles;
  NeedleSet others;
  PrepareBlockNeedles(filters.data(), static_cast<int>(filters.size()), needles, others);
  std::vector<uint64_t> room(3 * MarkWords(piece.size), ~uint64_t{0});
  PieceMarks marks;
  StartMarks(marks, TextView(piece.bytes.get(), piece.size), ends, room.data());
  MarkThrough(marks, needles, piece.size);
  Rows rows;
  for (size_t at = 0; at < piece.size; ++at) {
    rows.ends.push_back(Bit(marks.ends, at));
    rows.nuls.push_back(Bit(marks.nuls, at));
    rows.candidates.push_back(Bit(marks.candidates, at));
  }
  for (size_t at = piece.size; at < (piece.size + 63) / 64 * 64; ++at) {
    EXPECT_FALSE(Bit(marks.ends, at) || Bit(marks.nuls, at) || Bit(marks.candidates, at))
        << "bit past the end at " << at;
  }
  bool anyNul = false;
  for (bool nul : rows.nuls) anyNul = anyNul || nul;
  EXPECT_EQ(marks.anyNul, anyNul);
  EveryRange(piece.size, [&](size_t from, size_t to) {
    bool any = false;
    for (size_t at = from; at < to; ++at) any = any || rows.nuls[at];
    EXPECT_EQ(AnyMarkIn(marks.nuls, from, to), any) << "[" << from << ", " << to << ")";
    rows.occurs.push_back(FilterOccursIn(marks, needles, from, to));
  });
  return rows;
}

// The same by a byte-by-byte walk: the filters without CR and LF, wherever
// they fit in the piece, or whole in a range.
Rows Naive(const std::string& text, const std::vector<Text>& filters, LineEnds ends) {
  Rows rows;
  const char endByte = ends == LineEnds::Lf ? '\n' : '\r';
  std::vector<Text> plain;
  for (const Text& filter : filters) {
    if (!filter.empty() && filter.find_first_of("\r\n") == Text::npos) plain.push_back(filter);
  }
  for (size_t at = 0; at < text.size(); ++at) {
    rows.ends.push_back(text[at] == endByte);
    rows.nuls.push_back(text[at] == '\0');
    bool candidate = false;
    for (const Text& filter : plain) {
      candidate = candidate || (at + filter.size() <= text.size() && text[at] == filter.front() &&
                                text[at + filter.size() - 1] == filter.back());
    }
    rows.candidates.push_back(candidate);
  }
  EveryRange(text.size(), [&](size_t from, size_t to) {
    const std::string range = text.substr(from, to - from);
    bool occurs = false;
    for (const Text& filter : plain) occurs = occurs || range.find(filter) != std::string::npos;
    rows.occurs.push_back(occurs);
  });
  return rows;
}

// Both vector widths: the 32-byte blocks where the processor has them, and
// the 16-byte ones.
template <typename Body>
void AtEveryWidth(Body body) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "32-byte blocks" : "16-byte blocks");
    SetWideVectors(wide);
    body();
  }
  SetWideVectors(true);
}

std::string Padded(size_t before, const std::string& middle, size_t after) {
  return std::string(before, 'x') + middle + std::string(after, 'x');
}

TEST(BlockSearch, FindsLineEndsNulsAndFiltersAsAByteWalk) {
  const std::string longFilter(80, 'L');
  struct Case {
    const char* what;
    std::string piece;
    std::vector<Text> filters;
  } cases[] = {
      {"an empty piece", "", {"AB"}},
      {"a match at the first byte", "ABxx\r\n", {"AB"}},
      {"a match at the last byte", "xxxxAB", {"AB"}},
      {"a match that does not fit at the end", "xxxxA", {"AB"}},
      {"a filter of one byte", Padded(70, "Q", 70), {"Q"}},
      {"a match across the first block's end", Padded(62, "WARN", 100), {"WARN"}},
      {"a match ending a block", Padded(60, "WARN", 100), {"WARN"}},
      {"a match starting a block", Padded(64, "WARN", 100), {"WARN"}},
      {"first and last bytes without the middle", Padded(40, "WXRN WAXN", 40), {"WARN"}},
      {"overlapping matches", Padded(10, "AAAAAAAA", 10), {"AAA"}},
      {"several filters", Padded(30, "ERR WARN ERRWARN", 90), {"WARN", "ERR", "RW"}},
      {"a filter longer than a block", Padded(50, longFilter, 50), {longFilter}},
      {"a filter longer than a block, at the end", Padded(50, longFilter, 0), {longFilter}},
      {"a filter longer than the piece", "LLLL", {longFilter}},
      {"a filter holding a line end is left to the lines", Padded(20, "A\nB A\rB", 20), {"A\nB", "A\rB"}},
      {"an empty filter is left to the caller", "abc", {""}},
      {"CR LF, LF runs and NULs", std::string("A\r\nB\n\r\0C\r\r\n\0\0", 13), {"C"}},
      {"five filters, beyond those kept in registers",
       Padded(100, "one two three four five", 100),
       {"one", "two", "three", "four", "five"}},
  };
  AtEveryWidth([&] {
    for (const Case& c : cases) {
      for (LineEnds ends : {LineEnds::CrLf, LineEnds::Lf}) {
        SCOPED_TRACE(std::string(c.what) + (ends == LineEnds::Lf ? ", LF rules" : ", CR LF rules"));
        EXPECT_EQ(Searched(c.piece, c.filters, ends), Naive(c.piece, c.filters, ends));
      }
    }
  });
}

TEST(BlockSearch, RandomPiecesAsAByteWalk) {
  std::mt19937 rng(26);
  static const char alphabet[] = {'A', 'B', 'A', 'A', '\r', '\n', '\0', ' '};
  auto text = [&](size_t maxLength) {
    std::string t(std::uniform_int_distribution<size_t>(0, maxLength)(rng), 'A');
    for (char& c : t) c = alphabet[rng() % sizeof alphabet];
    return t;
  };
  AtEveryWidth([&] {
    for (int round = 0; round < 400; ++round) {
      std::vector<Text> filters;
      const int count = static_cast<int>(rng() % 7);
      for (int k = 0; k < count; ++k) {
        std::string filter = text(k == 0 ? 70 : 5);
        for (char& c : filter) c = c == '\r' || c == '\n' ? 'B' : c;
        filters.push_back(filter);
      }
      const std::string piece = text(round % 25 == 0 ? 40000 : 300);
      const LineEnds ends = round % 2 == 0 ? LineEnds::CrLf : LineEnds::Lf;
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(Searched(piece, filters, ends), Naive(piece, filters, ends));
    }
  });
}

TEST(BlockSearch, NextEndByteSearchesSpansAsItGoes) {
  // Line ends far apart, so that the walk reaches unsearched spans.
  std::string text(3 * PieceMarks::kSpan + 100, 'x');
  // Among them one in the last word of a span and the next in the first
  // word of the span behind, not searched yet when the first is found.
  constexpr size_t kSpan = PieceMarks::kSpan;
  const size_t crs[] = {5, kSpan - 1, kSpan, 2 * kSpan - 10, 2 * kSpan + 5, 3 * kSpan + 70};
  for (size_t cr : crs) text[cr] = '\r';
  Piece piece(text);
  BlockNeedles needles;
  NeedleSet others;
  const Text filter = "xx";
  PrepareBlockNeedles(&filter, 1, needles, others);
  std::vector<uint64_t> room(3 * MarkWords(piece.size));
  PieceMarks marks;
  StartMarks(marks, TextView(piece.bytes.get(), piece.size), LineEnds::CrLf, room.data());
  size_t from = 0;
  for (size_t cr : crs) {
    EXPECT_EQ(NextEndByte(marks, needles, from), cr);
    EXPECT_GT(marks.markedTo, cr);
    from = cr + 1;
  }
  EXPECT_EQ(NextEndByte(marks, needles, from), piece.size);
  EXPECT_EQ(marks.markedTo, piece.size);
}

}  // namespace
