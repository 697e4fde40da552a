// FindTextUpper against its definition, FindText(UpperCase(t), p).
#include "purge/fold_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/vector/vector_width.h"

namespace {

// The search with a pattern made ready for the one line.
int FindTextUpper(TextView t, TextView p) { return FindTextUpper(t, PrepareUpperPattern(p)); }

struct FoldCase {
  std::string t;
  std::string p;
  int expected;
};

TEST(PurgeFoldSearch, Table) {
  const FoldCase cases[] = {
      {"", "", 0},  // empty line: never found, even for an empty pattern
      {"", "A", 0},
      {"abc", "", 1},  // empty pattern: found at 1 in any non-empty line
      {"abc", "ABC", 1},
      {"xAbC", "ABC", 2},
      {"abc", "abc", 0},  // a small letter in the pattern never matches
      {"abc", "ABCD", 0},
      {"aab", "AB", 2},
      {"int void main", "VOID", 5},
      {"VoId", "VOID", 1},
      {"@[`{", "@[`{", 1},  // neighbours of the letters are not folded
      {"`", "@", 0},
      {"{", "[", 0},
      {"@", "`", 0},        // '`' is not a letter: no fold, no match of '@'
      {"\x84", "\x8E", 0},  // code-page letters stay as they are
      {"\xE1", "\xC1", 0},
      {"\xC1", "\xC1", 1},
      {"0123456789abcdefXYZ", "XYZ", 17},
      {"0123456789abcdefxyz", "XYZ", 17},
      {"0123456789abcdefxyz", "YZ", 18},
      {"..................v", "V", 19},
      {" void", " VOID", 1},
      {"void", " VOID", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindTextUpper(c.t, c.p), c.expected) << "t='" << c.t << "' p='" << c.p << "'";
    EXPECT_EQ(FindTextUpper(c.t, c.p), FindText(UpperCase(c.t), c.p)) << "t='" << c.t << "' p='" << c.p << "'";
  }
}

// Random lines and patterns over an alphabet rich in letters and their
// case-bit neighbours, at every length around the eight-byte steps.
void CheckRandomLines() {
  const char kAlphabet[] = "aAbBzZyY@[`{\x80\xE1\xC1 \x00\x1A\r\n";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  std::mt19937 random(20240607);
  auto text = [&](size_t length, const std::string& from) {
    std::string out;
    std::uniform_int_distribution<size_t> index(0, from.size() - 1);
    for (size_t k = 0; k < length; ++k) out += from[index(random)];
    return out;
  };
  const std::string small = "abAB@`";
  int found = 0;
  for (int round = 0; round < 200000; ++round) {
    size_t n = random() % 70;
    std::string t = text(n, round % 2 == 0 ? small : alphabet);
    std::string p;
    if (round % 3 == 0 && n > 0) {
      // A piece of the line itself, upper-cased, so that hits are common.
      size_t from = random() % n;
      size_t length = random() % (n - from + 1);
      p = UpperCase(t.substr(from, length));
    } else {
      p = text(random() % 5, round % 2 == 0 ? small : alphabet);
      if (round % 5 != 0) p = UpperCase(p);
    }
    int expected = FindText(UpperCase(t), p);
    if (expected > 0) ++found;
    ASSERT_EQ(FindTextUpper(t, p), expected) << "t='" << t << "' p='" << p << "'";
  }
  EXPECT_GT(found, 10000);  // the comparison covered many hits, not only misses
}

// Every line length up to 100 and some past the 128 start positions taken in
// fixed blocks, pattern lengths up to 24, the pattern in mixed case at every
// start position among near misses: the edges of the blocks of 16 and 32
// start positions and the moved-back last block.
void CheckEveryPlacement() {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 100; ++n) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 130, 143, 151, 152, 160, 161, 170, 200}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t m = 1; m <= 24 && m <= n; ++m) {
      const std::string pattern = std::string(m - 1, 'N') + "E";
      std::string placed = std::string(m - 1, 'n') + "e";
      for (size_t k = 0; k < m; k += 3) placed[k] = pattern[k];  // mixed case
      for (size_t at = 0; at + m <= n; ++at) {
        std::string line(n, 'n');  // the pattern's first byte everywhere, in small letters
        line.replace(at, m, placed);
        // In a heap block of exactly its size, so that the address sanitizer
        // catches a read past its end.
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), line.data(), n);
        const TextView view(exact.get(), n);
        ASSERT_EQ(FindTextUpper(view, pattern), static_cast<int>(at) + 1) << n << " " << m << " " << at;
        ASSERT_EQ(FindTextUpper(view, pattern), FindText(UpperCase(line), pattern)) << n << " " << m << " " << at;
      }
      ASSERT_EQ(FindTextUpper(std::string(n, 'n'), pattern), 0) << n << " " << m;
    }
  }
}

TEST(PurgeFoldSearch, AgreesWithUpperCasedFindText) { CheckRandomLines(); }
TEST(PurgeFoldSearch, EveryPlacementAgreesWithUpperCasedFindText) { CheckEveryPlacement(); }

// The same on the 16-byte blocks that processors without AVX2 take.
TEST(PurgeFoldSearch, SixteenByteBlocksAgreeWithUpperCasedFindText) {
  const bool wide = WideVectors();
  SetWideVectors(false);
  CheckRandomLines();
  CheckEveryPlacement();
  SetWideVectors(wide);
}

}  // namespace
