#include "reduce/line_search.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>

#include "support/vector/vector_width.h"

namespace {

// The search over needles made ready for the one line.
bool AnyOccursIn(TextView line, const Text* needles, int count) {
  return AnyOccursIn(line, PrepareNeedles(needles, count));
}

// A copy of `text` in a heap block of exactly its size, so that a read past
// its end is caught by the address sanitizer.
struct ExactCopy {
  explicit ExactCopy(const std::string& text)
      : bytes(new char[text.size() + (text.empty() ? 1 : 0)]), size(text.size()) {
    if (!text.empty()) memcpy(bytes.get(), text.data(), text.size());
  }
  TextView view() const { return TextView(bytes.get(), size); }
  std::unique_ptr<char[]> bytes;
  size_t size;
};

// Random texts over a small alphabet, so that partial and whole matches are
// frequent; bytes 00h and FFh among them.
std::string RandomText(std::mt19937& rng, size_t maxLength) {
  static const char alphabet[] = {'A', 'B', 'C', ' ', '\0', '\xFF', '\x80'};
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<int> pick(0, 99);
  std::string text(length(rng), 'A');
  for (char& c : text) {
    int r = pick(rng);
    c = r < 60 ? 'A' : r < 80 ? 'B' : alphabet[2 + r % 5];
  }
  return text;
}

TEST(LineSearch, FixedCases) {
  struct {
    const char* t;
    const char* p;
    int expected;
  } cases[] = {
      {"ABC", "", 1},
      {"", "", 0},
      {"", "A", 0},
      {"ABC", "b", 0},
      {"AAB", "AB", 2},
      {"ABC", "ABCD", 0},
      {"ABC", "C", 3},
      {"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXPAGE", "PAGE", 41},
      {"XXXXXXXXXXXXXXXXPAGEXXXXXXXXXXXXXXXXXXXXXXXX", "PAGE", 17},
      {"PAGXPAGEPAGE", "PAGE", 5},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Z", 26},
  };
  for (const auto& c : cases) {
    ExactCopy t{std::string(c.t)};
    EXPECT_EQ(FindInLine(t.view(), c.p), c.expected) << c.t << " / " << c.p;
  }
}

// Every line length up to 80 and needle length up to 24 at every position:
// the block edges, the moved-back last block and the short-line paths.
void CheckEveryPlacement() {
  for (size_t n = 1; n <= 80; ++n) {
    for (size_t m = 1; m <= 24 && m <= n; ++m) {
      const std::string needle = std::string(m - 1, 'N') + "E";
      for (size_t at = 0; at + m <= n; ++at) {
        std::string line(n, 'N');  // the needle's first byte everywhere
        line.replace(at, m, needle);
        ExactCopy t(line);
        ASSERT_EQ(FindInLine(t.view(), needle), FindText(line, needle)) << n << " " << m << " " << at;
        std::array<Text, 3> needles = {Text("\x01"), needle, Text(n, 'Q')};
        ASSERT_TRUE(AnyOccursIn(t.view(), needles.data(), 3)) << n << " " << m << " " << at;
      }
      ExactCopy none{std::string(n, 'N')};
      ASSERT_EQ(FindInLine(none.view(), needle), 0) << n << " " << m;
      std::array<Text, 2> needles = {Text("\x01"), needle};
      ASSERT_FALSE(AnyOccursIn(none.view(), needles.data(), 2)) << n << " " << m;
    }
  }
}

void CheckRandomTexts() {
  std::mt19937 rng(20240601);
  // One table changed in place from round to round, as a filter table would
  // be between runs: lengths, end bytes or only the middle bytes change.
  std::array<Text, 21> needles;
  std::uniform_int_distribution<int> countOf(0, 21);
  for (int round = 0; round < 20000; ++round) {
    std::string line = RandomText(rng, round % 10 == 0 ? 300 : 90);
    int count = countOf(rng);
    for (int k = 0; k < count; ++k) {
      if (round % 3 == 0 && needles[k].size() > 2) {
        needles[k][1] = "AB"[rng() % 2];  // middle byte only
      } else {
        needles[k] = RandomText(rng, k % 4 == 0 ? 2 : 8);
        if (needles[k].empty() && rng() % 4 != 0) needles[k] = "B";
      }
    }
    ExactCopy t(line);
    bool any = false;
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(FindInLine(t.view(), needles[k]), FindText(line, needles[k])) << round;
      any = any || FindText(line, needles[k]) > 0;
    }
    ASSERT_EQ(AnyOccursIn(t.view(), needles.data(), count), any) << round;
  }
}

// Long lines, past the first 128 start positions that the 32-byte search
// takes in fixed blocks: the needle at every position, for a few lengths.
void CheckLongLines() {
  for (size_t n : {140, 161, 200, 301}) {
    for (size_t m : {1, 2, 5, 9, 33}) {
      const std::string needle = std::string(m - 1, 'N') + "E";
      for (size_t at = 0; at + m <= n; ++at) {
        std::string line(n, 'N');
        line.replace(at, m, needle);
        ExactCopy t(line);
        ASSERT_EQ(FindInLine(t.view(), needle), static_cast<int>(at) + 1) << n << " " << m << " " << at;
        std::array<Text, 2> needles = {Text("\x01"), needle};
        ASSERT_TRUE(AnyOccursIn(t.view(), needles.data(), 2)) << n << " " << m << " " << at;
      }
      ExactCopy none{std::string(n, 'N')};
      std::array<Text, 2> needles = {Text("\x01"), needle};
      ASSERT_FALSE(AnyOccursIn(none.view(), needles.data(), 2)) << n << " " << m;
      ASSERT_EQ(FindInLine(none.view(), needle), 0) << n << " " << m;
    }
  }
}

TEST(LineSearch, EveryPlacementAgreesWithFindText) { CheckEveryPlacement(); }
TEST(LineSearch, RandomTextsAgreeWithFindText) { CheckRandomTexts(); }
TEST(LineSearch, LongLinesAgreeWithFindText) { CheckLongLines(); }

// The same on the 16-byte blocks that processors without AVX2 take.
TEST(LineSearch, SixteenByteBlocksAgreeWithFindText) {
  const bool wide = WideVectors();
  SetWideVectors(false);
  CheckEveryPlacement();
  CheckRandomTexts();
  CheckLongLines();
  SetWideVectors(wide);
}

// Lines cut from a piece at its CRs, as the reader hands them out, asked for
// in order: the piece search answers as FindText on each line, whatever the
// piece's size, the needles (up to the table's 32, of any length, empty
// ones and ones holding a CR among them) and where they stand, across the
// spans and up to the piece's end (the piece is a heap block of exactly its
// size).
void CheckPieces(int rounds, size_t maxPiece, size_t maxNeedle) {
  std::mt19937 rng(20261226);
  auto piece = std::make_unique<PieceSearch>();
  std::uniform_int_distribution<int> countOf(1, 32);
  for (int round = 0; round < rounds; ++round) {
    std::string bytes = RandomText(rng, round % 8 == 0 ? maxPiece : maxPiece / 16);
    // Line ends at random gaps: many short lines, now and then a long one.
    for (size_t at = rng() % 40; at < bytes.size(); at += 1 + (rng() % 10 == 0 ? rng() % 400 : rng() % 60)) {
      bytes[at] = '\r';
    }
    const int count = round % 5 == 0 ? 1 + static_cast<int>(rng() % 4) : countOf(rng);
    std::array<Text, 32> needles;
    for (int k = 0; k < count; ++k) {
      do {
        needles[k] = RandomText(rng, k % 3 == 0 ? 3 : maxNeedle);
      } while (needles[k].empty() && round % 7 != 0);
      if (round % 11 == 0 && needles[k].size() > 1) needles[k][0] = '\r';
      if (round % 13 == 0 && needles[k].size() > 1) needles[k].back() = '\r';
    }
    NeedleSet set = PrepareNeedles(needles.data(), count);
    ExactCopy copy(bytes);
    StartPiece(*piece, copy.view());
    size_t start = 0;
    for (;;) {
      size_t cr = bytes.find('\r', start);
      size_t end = cr == std::string::npos ? bytes.size() : cr;
      TextView line(copy.view().data() + start, end - start);
      bool any = false;
      for (int k = 0; k < count; ++k) any = any || FindText(line, needles[k]) > 0;
      ASSERT_TRUE(PieceHolds(*piece, line)) << round << " " << start;
      ASSERT_EQ(AnyOccursInPiece(*piece, set, line), any) << round << " at " << start << " of " << bytes.size();
      if (cr == std::string::npos) break;
      start = cr + 1;
    }
  }
}

TEST(LineSearch, PieceSearchAgreesWithFindText) {
  CheckPieces(3000, 40000, 12);
  CheckPieces(300, 2 * PieceSearch::kSpan + 300, 40);
}

TEST(LineSearch, PieceSearchOnSixteenByteBlocks) {
  const bool wide = WideVectors();
  SetWideVectors(false);
  CheckPieces(3000, 40000, 12);
  SetWideVectors(wide);
}

// Every piece size up to 200 with a needle at every position: the blocks,
// the positions near the piece's end tested one by one, and a line asked
// for again after a later one.
TEST(LineSearch, PieceSearchEveryPlacement) {
  auto piece = std::make_unique<PieceSearch>();
  for (size_t n = 0; n <= 200; ++n) {
    for (size_t m : {1, 2, 3, 17, 40}) {
      if (m > n) continue;
      const Text needle = std::string(m - 1, 'N') + "E";
      std::array<Text, 2> needles = {Text("\x01"), needle};
      NeedleSet set = PrepareNeedles(needles.data(), 2);
      for (size_t at = 0; at + m <= n; ++at) {
        std::string bytes(n, 'N');
        bytes.replace(at, m, needle);
        ExactCopy copy(bytes);
        StartPiece(*piece, copy.view());
        const char* b = copy.view().data();
        ASSERT_TRUE(AnyOccursInPiece(*piece, set, TextView(b, n))) << n << " " << m << " " << at;
        ASSERT_EQ(AnyOccursInPiece(*piece, set, TextView(b + at + 1, n - at - 1)), false) << n << " " << m << " " << at;
        ASSERT_EQ(AnyOccursInPiece(*piece, set, TextView(b, at + m - 1)), false) << n << " " << m << " " << at;
        ASSERT_TRUE(AnyOccursInPiece(*piece, set, TextView(b + at, m))) << n << " " << m << " " << at;
      }
    }
  }
}

TEST(LineSearch, PieceHoldsOnlyItsOwnLines) {
  auto piece = std::make_unique<PieceSearch>();
  std::string bytes(3 * PieceSearch::kSpan, 'A');
  StartPiece(*piece, TextView(bytes.data() + 10, bytes.size() - 20));
  EXPECT_TRUE(PieceHolds(*piece, TextView(bytes.data() + 10, 5)));
  EXPECT_FALSE(PieceHolds(*piece, TextView(bytes.data() + 9, 5)));
  EXPECT_TRUE(PieceHolds(*piece, TextView(bytes.data() + bytes.size() - 15, 5)));
  EXPECT_FALSE(PieceHolds(*piece, TextView(bytes.data() + bytes.size() - 15, 6)));
  EXPECT_TRUE(PieceHolds(*piece, TextView(bytes.data() + 10, PieceSearch::kSpan)));
  EXPECT_FALSE(PieceHolds(*piece, TextView(bytes.data() + 10, PieceSearch::kSpan + 1)));
}

}  // namespace
