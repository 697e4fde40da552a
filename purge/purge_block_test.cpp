// The purge of a piece in blocks against a plain reading: the lines of the
// bytes taken a byte at a time by the reader's rules, each kept when
// FindText(UpperCase(line), pattern) is 0, and written with the line end.
#include "purge/purge_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/base/testing.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"
#include "support/vector/vector_width.h"
#include "tests/fuzz/reference_lines.h"

namespace {

// What one purge leaves, held by value so that it outlives the buffers it was made in. The plain
// reading and both ways of working fill the same three fields, which lets one comparison settle a
// case.
struct Purged {
  std::string out;
  // Lines read, the dropped ones included, so a way that writes the right bytes but miscounts
  // still fails.
  uint64_t lines = 0;
  bool tooLong = false;
  bool operator==(const Purged&) const = default;
};

// EXPECT_EQ prints both sides through this when they differ. Only the first 300 bytes written are
// shown, so two results that part later on print alike unless their line counts or flags differ.
std::ostream& operator<<(std::ostream& out, const Purged& purged) {
  out << purged.lines << " lines" << (purged.tooLong ? ", too long" : "") << ", bytes:";
  out << ShownLineBytes(std::string_view(purged.out).substr(0, 300));
  return out;
}

// Names the input in a failure message. Past 200 bytes it is cut and its full size added, which
// keeps the cases with lines of 32768 bytes readable.
std::string Describe(const std::string& bytes) {
  const std::string text = ShownLineBytes(std::string_view(bytes).substr(0, 200));
  return bytes.size() > 200 ? text + "... (" + std::to_string(bytes.size()) + " bytes)" : text;
}

// The plain reading: lines a byte at a time, the pattern sought in each
// line upper-cased.
Purged Reference(const std::string& bytes, const std::string& pattern, bool lfRules) {
  Purged purged;
  const std::vector<std::string> lines = fuzz::ReferenceLines(bytes, purged.tooLong, lfRules);
  // Counted before the pattern is applied, since the purge counts the lines it drops too.
  purged.lines = lines.size();
  for (const std::string& line : lines) {
    if (FindText(UpperCase(line), pattern) != 0) continue;
    purged.out += line;
    // What ended the line in the input does not matter here: under the CR rules the three bytes
    // "a\rb" become the six bytes "a\r\nb\r\n".
    purged.out += lfRules ? "\n" : "\r\n";
  }
  return purged;
}

enum class Way { Blocks, Lines };

// The piece as one block of memory of its own size, so that a read past it
// is a fault the sanitizers see.
Purged Purge(const std::string& bytes, const std::string& pattern, bool lfRules, Way way) {
  std::unique_ptr<char[]> piece(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), piece.get());
  // The output can be larger than the piece: three lone CRs are three empty lines, written as six
  // bytes. The room therefore comes from LinesWrittenRoom and not from the size of the piece.
  std::vector<char> out(LinesWrittenRoom(bytes.size()));
  std::vector<char> joined(kJoinedRoom);
  const UpperPattern prepared = PrepareUpperPattern(pattern);
  // Holds only views and pointers, so the piece, the prepared pattern and both rooms must live
  // until the call below returns. The line end goes with the rules just as in Reference; changing
  // one without the other makes every kept line differ.
  const PieceToPurge toPurge{TextView(piece.get(), bytes.size()),
                             lfRules ? LineEnds::Lf : LineEnds::CrLf,
                             &prepared,
                             lfRules ? TextView("\n") : TextView("\r\n"),
                             out.data(),
                             joined.data()};
  const PiecePurged result = way == Way::Blocks ? PurgePieceInBlocks(toPurge) : PurgePieceByLines(toPurge);
  // Only the first result.size bytes were written by the purge; the rest of the room is left out
  // of the comparison.
  return Purged{std::string(out.data(), result.size), result.lines, result.tooLong};
}

// Checks both ways, at both vector widths, against the plain reading.
void ExpectAsReference(const std::string& bytes, const std::string& pattern, bool lfRules) {
  const Purged expected = Reference(bytes, pattern, lfRules);
  // The width set here stays in force after the call, so each pass sets its own. EXPECT_EQ does
  // not leave the function on a failure, so the other width, the line way and the reset to wide
  // vectors below still run.
  for (bool wide : {true, false}) {
    SetWideVectors(wide);
    EXPECT_EQ(Purge(bytes, pattern, lfRules, Way::Blocks), expected)
        << "blocks, " << (wide ? "32" : "16") << "-byte vectors, " << (lfRules ? "LF" : "CR") << " rules, pattern '"
        << pattern << "', bytes " << Describe(bytes);
  }
  SetWideVectors(true);
  EXPECT_EQ(Purge(bytes, pattern, lfRules, Way::Lines), expected)
      << "lines, pattern '" << pattern << "', bytes " << Describe(bytes);
}

// One row of a table, without an expected result: that comes from Reference. The bytes are a
// std::string because some rows hold NULs, and those rows give the length by hand, as a bare
// literal would end at its first NUL.
struct BlockCase {
  const char* what;
  std::string bytes;
  std::string pattern;
};

// Dots are not changed by upper-casing and are in no "VOID", so they shift what follows without
// matching. After Filler(61) the V stands at 61 and the D at 64, the first byte of the next block.
std::string Filler(size_t count) { return std::string(count, '.'); }

TEST(PurgeBlock, Table) {
  const std::string tooLong = std::string(32768, 'x');
  // The longest line that still fits a text value; one byte more, as in tooLong, ends the work
  // before that line.
  const std::string atLimit = std::string(32767, 'x');
  // In the first row "two VOID" and "void four" are dropped, which leaves "one\r\nthree\r\n" and a
  // count of 4 lines.
  const BlockCase cases[] = {
      {"kept and dropped lines", "one\r\ntwo VOID\r\nthree\r\nvoid four\r\n", "VOID"},
      {"a match across a 64-byte block", Filler(61) + "VOID\r\nkept\r\n" + Filler(62) + "VO\r\n", "VOID"},
      {"a match at every offset of a block", Filler(130) + "\r\n" + Filler(31) + "void" + Filler(33) + "\r\n", "VOID"},
      {"a match spanning a CR LF", "xxVO\r\nIDxx\r\nVO\r\nID\r\n", "VO\r\nID"},
      {"a match spanning a lone CR", "xxVO\rIDxx\r\n", "VO\rID"},
      {"a match ending on the line's CR", "xxVOID\r\nVOID\r\n", "VOID\r"},
      {"a match starting on the LF of a CR LF", "xx\r\nVOID\r\n", "\nVOID"},
      {"matches at a line's first and last byte", "VOIDxx\r\nxxVOID\r\nxxVOI\r\nOIDxx\r\n", "VOID"},
      {"a pattern of one byte", "a\r\nb\r\n\r\nxA\r\nA\r\n", "A"},
      {"a pattern of one byte, dense", std::string(200, 'a') + "\r\n" + std::string(70, 'b') + "\r\n", "A"},
      {"a pattern longer than its line", "VOI\r\nVOID\r\nVO\r\n", "VOIDVOID"},
      {"a pattern longer than the piece", "VOID", "VOIDVOIDVOID"},
      {"patterns of 16, 17, 32 and 33 bytes", Filler(40) + "\r\n" + Filler(100) + "void\r\n" + Filler(16) + "\r\n",
       Filler(16)},
      {"a pattern of 17 bytes", Filler(16) + "\r\n" + Filler(17) + "\r\nx" + Filler(40) + "\r\n", Filler(17)},
      {"a pattern of 32 bytes", Filler(31) + "\r\n" + Filler(32) + "\r\n" + Filler(70) + "x\r\n", Filler(32)},
      {"a pattern of 33 bytes, folded", "v" + Filler(32) + "\r\nV" + Filler(31) + "\r\nx" + Filler(70) + "\r\n",
       "V" + Filler(32)},
      {"letters fold, their neighbours do not", "@[`{\r\nvOiD\r\n`@\r\n{\r\n[\r\n", "@"},
      {"a code-page letter does not fold", "\x84\r\n\x8E\r\nabc\r\n", "\x8E"},
      {"a small letter in the pattern is never found", "void\r\nVOID\r\n", "vOID"},
      {"empty lines are kept", "\r\n\r\n\r\nVOID\r\n\r\n", "VOID"},
      {"an empty pattern drops every line but an empty one", "a\r\n\r\nb\r\n\r\n", ""},
      {"the last line without a line end, kept", "one\r\ntwo", "VOID"},
      {"the last line without a line end, dropped", "one\r\ntwo void", "VOID"},
      {"the last line ending in its pattern", "one\r\n" + Filler(100) + "VOID", "VOID"},
      {"lone CRs end lines", "one\rtwo void\rthree\r", "VOID"},
      {"a lone CR at the end", "one\r\ntwo\r", "VOID"},
      {"an LF in a line is text, and a CR behind it", "a\nb\rVOID\r\nc\n\n\rd\r\n", "VOID"},
      {"an LF at a line start", "a\r\n\nVOID\r\nb\r\n\n\r\n", "VOID"},
      {"an LF run and its CR inside the pattern", "xxA\n\n\rBxx\r\n", "A\n\n\rB"},
      {"NULs dropped inside a match", std::string("xxVO\0\0ID\r\nkept\r\nV\0OID\r\n", 23), "VOID"},
      {"a NUL parting a CR from its LF", std::string("one\r\0\ntwo\r\n", 11), "VOID"},
      {"a line of NULs", std::string(100, '\0') + "\r\nVOID\r\n" + std::string(70, '\0'), "VOID"},
      {"NULs in a long stretch", Filler(300) + std::string("\0", 1) + Filler(300) + "\r\nvoid\r\nkept\r\n", "VOID"},
      {"a line at the text limit", atLimit + "\r\nkept\r\n", "VOID"},
      {"a line too long, kept lines before it", "one\r\ntwo\r\n" + tooLong + "\r\nthree\r\n", "VOID"},
      {"a line too long holding the pattern", "one\r\n" + tooLong + "VOID\r\nthree\r\n", "VOID"},
      {"a line too long at the end", "one\r\n" + tooLong, "VOID"},
      {"a line too long after a dropped line", "void\r\n" + tooLong + "\r\n", "VOID"},
      {"a line too long only with its NULs", atLimit + std::string("\0\0", 2) + "\r\nkept\r\n", "VOID"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAsReference(c.bytes, c.pattern, false);
  }
}

TEST(PurgeBlock, TableWithUnixLineEnds) {
  const std::string tooLong = std::string(32768, 'x');
  // Here a CR directly before an LF belongs to the line end. In "xxVOID\r\n" the text ends at 6
  // while a match of "VOID\r" from 2 ends at 7, so the line is kept; in "xxVOID\rxx\n" the text
  // ends at 9 and the line is dropped.
  const BlockCase cases[] = {
      {"kept and dropped lines", "one\ntwo VOID\nthree\nvoid four\n", "VOID"},
      {"a match across a 64-byte block", Filler(61) + "VOID\nkept\n" + Filler(62) + "VO\n", "VOID"},
      {"a match spanning an LF", "xxVO\nIDxx\n", "VO\nID"},
      {"a match ending on the CR of a CR LF", "xxVOID\r\nkept\n", "VOID\r"},
      {"a CR not before an LF is text", "xxVOID\rxx\nkept\r\n", "VOID\r"},
      {"CR LF line ends are written as LF", "one\r\ntwo void\r\nthree\r\n\r\n", "VOID"},
      {"a CR LF at a line start", "\r\nVOID\r\n\r\n", "VOID"},
      {"lone CRs are text", "one\rtwo\rvoid\nthree\r", "THREE"},
      {"the last line without a line end", "one\ntwo", "VOID"},
      {"NULs dropped inside a match", std::string("xxVO\0ID\nkept\n", 13), "VOID"},
      {"a NUL between a CR and its LF", std::string("one\r\0\ntwo\n", 10), "VOID"},
      {"a line too long", "one\n" + tooLong + "\r\nthree\n", "VOID"},
      {"a line at the limit with its CR", std::string(32767, 'x') + "\r\nkept\n", "VOID"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAsReference(c.bytes, c.pattern, true);
  }
}

// Random pieces over bytes rich in line ends, NULs, letters of both cases
// and their neighbours, with patterns drawn from the piece itself, so that
// matches are many and fall at every offset of a block.
TEST(PurgeBlock, RandomPieces) {
  // A fixed seed, so a failing round comes back when the same build is run again.
  std::mt19937 random(26);
  // The "\0" written at the end is one of the bytes to draw: sizeof counts it and the literal's
  // own terminator, and the - 1 below takes off only the latter.
  const char kAlphabet[] = "vVoOiIdD@`[{\x84 \r\n\0";
  const char kPlain[] = "vVoOiIdD xy";
  for (int round = 0; round < 3000; ++round) {
    const bool sparse = round % 3 != 0;  // mostly plain text with CR LF ends
    std::string bytes;
    // Mostly under 400 bytes, a few blocks and a partial one; every fiftieth round may reach 3000.
    // Zero is possible too and gives an empty piece.
    const size_t size = random() % (round % 50 == 0 ? 3000 : 400);
    while (bytes.size() < size) {
      if (sparse) {
        const unsigned roll = random() % 40;
        if (roll == 0) {
          bytes += kAlphabet[random() % (sizeof kAlphabet - 1)];
        } else if (roll < 4) {
          // Even rounds get CR LF and odd rounds LF, the same parity that picks the rules in the
          // call below.
          bytes += round % 2 == 0 ? "\r\n" : "\n";
        } else {
          bytes += kPlain[random() % (sizeof kPlain - 1)];
        }
      } else {
        bytes += kAlphabet[random() % (sizeof kAlphabet - 1)];
      }
    }
    std::string pattern;
    if (!bytes.empty() && random() % 8 != 0) {
      const size_t at = random() % bytes.size();
      // Upper-cased because a small letter in a pattern is never found. substr stops at the end of
      // the piece, so the pattern has at least one byte; lengths up to 40 go past the 32 bytes
      // that are compared as one vector.
      pattern = UpperCase(bytes.substr(at, 1 + random() % (round % 4 == 0 ? 40 : 6)));
    } else {
      // One of the first eight letters of kPlain, repeated one to three times, such as "VV". This
      // way also serves the empty piece, where there is nothing to draw from and random() % 0
      // would be undefined.
      pattern = std::string(1 + random() % 3, kPlain[random() % 8]);
      pattern = UpperCase(pattern);
    }
    ExpectAsReference(bytes, pattern, round % 2 == 1);
    // Stops at the first failing piece, so that its message is not buried under those of later
    // rounds.
    if (HasFailure()) break;
  }
}

}  // namespace
