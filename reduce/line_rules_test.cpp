#include "reduce/line_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "program/run_state.h"
#include "reduce/line_rules_testing.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/files/file_records.h"
#include "support/files/files.h"
#include "support/vector/vector_width.h"

namespace {

// A configuration as the loader would leave it: spans as start and end
// columns, the tables in file order.
struct Rules {
  std::vector<Text> filters;
  int start1, end1, start2, end2;
  std::vector<Text> strips;
};

// By default the spans keep the whole line.
Rules R(std::vector<Text> filters, int start1 = 1, int end1 = 32767, int start2 = 1, int end2 = 0,
        std::vector<Text> strips = {}) {
  return Rules{std::move(filters), start1, end1, start2, end2, std::move(strips)};
}

// The rules of the case in progress, and the record of its listing.
LineRules theRules;
ListingState theListing;

// `rules` as a configuration of its own, made ready in `into`.
void Prepare(const Rules& rules, LineRules& into) {
  RunState run;
  ClearTables(run);
  for (const Text& f : rules.filters) run.filters[run.filterCount++] = f;
  for (const Text& s : rules.strips) {
    run.stripLengths[run.stripCount] = TextLength(s);
    run.strips[run.stripCount++] = s;
  }
  run.start1 = static_cast<int16_t>(rules.start1);
  run.len1 = static_cast<int16_t>(rules.end1 - rules.start1 + 1);
  run.start2 = static_cast<int16_t>(rules.start2);
  run.len2 = static_cast<int16_t>(rules.end2 - rules.start2 + 1);
  PrepareLineRules(into, run);
}

// `rules` made ready, and a fresh listing.
void Configure(const Rules& rules) {
  Prepare(rules, theRules);
  theListing.lastSeparator = "----------";
  StopSearchAhead(theListing);
}

using V = LineVerdict;

struct Step {
  std::string line;
  LineVerdict verdict;
  std::string reduced;  // for Keep; the buffer is left alone otherwise
};

struct Case {
  const char* name;
  Rules rules;
  std::vector<Step> steps;  // one run, in input order
};

const char* VerdictName(LineVerdict v) {
  switch (v) {
    case V::Separator: return "Separator";
    case V::Drop: return "Drop";
    case V::Keep: return "Keep";
  }
  return "?";
}

std::vector<Text> Nineteen() {
  std::vector<Text> filters;
  for (int i = 1; i <= 19; ++i) filters.push_back("F" + std::to_string(100 + i));
  return filters;
}

TEST(LineRules, ClassifyAndReduceCases) {
  const Case cases[] = {
      {"filters ERR and WARN, case matters",
       R({"ERR", "WARN"}),
       {{"OK 12", V::Keep, "OK 12"},
        {"WARNING", V::Drop, ""},
        {"err", V::Keep, "err"},
        {"AN ERROR", V::Drop, ""},
        {"", V::Drop, ""}}},
      {"separators pass once per change, before any filter",
       R({"X"}),
       {{"----------", V::Drop, ""},  // equals the initial lastSeparator
        {"---------- page 1", V::Separator, ""},
        {"---------- page 1", V::Drop, ""},
        {"---------- page 2", V::Separator, ""},
        {"----------", V::Separator, ""},   // differs from the last one now
        {"----------X", V::Separator, ""},  // holds the filter, still passed on
        {"----------X", V::Drop, ""},
        {"---------", V::Keep, "---------"},  // nine hyphens: an ordinary line
        {"-- X", V::Drop, ""}}},
      {"separators are never cut or stripped",
       R({"Q"}, 1, 2, 3, 3, {"-"}),
       {{"------------ tail", V::Separator, ""}, {"abcdef", V::Keep, "abc"}}},
      {"spans 1-5 and 11-15",
       R({"#"}, 1, 5, 11, 15),
       {{"ABCDEFGHIJKLMNOP", V::Keep, "ABCDEKLMNO"}, {"ABC", V::Keep, "ABC"}, {"ABCDEFGHIJKL", V::Keep, "ABCDEKL"}}},
      {"overlapping spans", R({"#"}, 1, 3, 2, 4), {{"ABCDE", V::Keep, "ABCBCD"}}},
      {"second span in front of the first", R({"#"}, 11, 15, 1, 5), {{"ABCDEFGHIJKLMNOP", V::Keep, "KLMNOABCDE"}}},
      {"span of length 0", R({"#"}, 2, 3, 30, 29), {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", V::Keep, "BC"}}},
      {"spans beyond the line give an empty kept line",
       R({"#"}, 50, 60, 70, 80),
       {{"ABC", V::Keep, ""}, {"ABC#", V::Drop, ""}}},
      {"filters see the whole line, not the reduced text", R({"XYZ"}, 1, 3), {{"ABCXYZ", V::Drop, ""}}},
      {"strip strings in order, first occurrence only",
       R({"#"}, 1, 32767, 1, 0, {"X", "YZ"}),
       {{"AXBXYZ", V::Keep, "ABX"}, {"YZX", V::Keep, ""}}},
      {"a removal forms a later strip string", R({"#"}, 1, 32767, 1, 0, {"B", "AC"}), {{"ABC", V::Keep, ""}}},
      {"the same strip string twice removes two occurrences",
       R({"#"}, 1, 32767, 1, 0, {"X", "X"}),
       {{"XAXBX", V::Keep, "ABX"}}},
      {"strip strings work on the joined spans",
       R({"#"}, 1, 2, 5, 6, {"BC", "xx"}),
       {{"ABxxCD", V::Keep, "AD"}, {"xxyyxx", V::Keep, "xx"}}},
      {"strip strings are case-sensitive, an empty one changes nothing",
       R({"#"}, 1, 32767, 1, 0, {"x", ""}),
       {{"AXB", V::Keep, "AXB"}, {"AxB", V::Keep, "AB"}}},
      {"a filter keeps its trailing blank",
       R({"A "}),
       {{"A", V::Keep, "A"}, {"A B", V::Drop, ""}, {"BA", V::Keep, "BA"}}},
      {"all nineteen filters are tried",
       R(Nineteen()),
       {{"has F119", V::Drop, ""}, {"has F101", V::Drop, ""}, {"has F120", V::Keep, "has F120"}}},
      {"no filters at all keeps every non-empty line",
       R({}, 1, 3, 1, 0, {"B"}),
       {{"ABCDE", V::Keep, "AC"}, {"", V::Drop, ""}, {"---------- p", V::Separator, ""}, {"Z", V::Keep, "Z"}}},
      {"an empty filter keeps nothing",
       R({"ERR", ""}),
       {{"OK", V::Drop, ""}, {"ERR", V::Drop, ""}, {"", V::Drop, ""}, {"---------- p", V::Separator, ""}}},
  };
  for (const Case& c : cases) {
    Configure(c.rules);
    TextView reduced;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      reduced = "<untouched>";
      LineVerdict verdict = V::Drop;
      ASSERT_EQ(RaisedBy([&] { verdict = ClassifyAndReduce(theRules, theListing, step.line, reduced); }), 0) << c.name;
      EXPECT_EQ(VerdictName(verdict), std::string(VerdictName(step.verdict))) << c.name << ", line " << i + 1;
      if (step.verdict == V::Keep) {
        EXPECT_EQ(reduced, step.reduced) << c.name << ", line " << i + 1;
      } else {
        EXPECT_EQ(reduced, "<untouched>") << c.name << ", line " << i + 1;
      }
      if (verdict == V::Separator) {
        EXPECT_EQ(theListing.lastSeparator, step.line) << c.name;
      }
    }
  }
}

TEST(LineRules, SpanStartBelowOneRaises5OnKeptLinesOnly) {
  for (auto [start1, start2] : {std::pair{0, 1}, {1, 0}, {-3, 1}}) {
    Configure(R({"DROP"}, start1, 4, start2, 6));
    TextView reduced;
    EXPECT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, "---------- sep", reduced); }), 0);
    EXPECT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, "DROP ME", reduced); }), 0);
    EXPECT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, "", reduced); }), 0);
    EXPECT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, "KEEP ME", reduced); }), 5)
        << start1 << " " << start2;
  }
}

TEST(LineRules, ReducedTextPastTheLimitRaises5) {
  Configure(R({"#"}, 1, 20000, 1, 20000));
  Text line(20000, 'A');
  TextView reduced;
  EXPECT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, line, reduced); }), 5);
  Configure(R({"#"}, 1, 16384, 1, 16383));
  ASSERT_EQ(RaisedBy([&] { ClassifyAndReduce(theRules, theListing, line, reduced); }), 0);
  EXPECT_EQ(reduced.size(), 32767u);
}

// Kept lines against the rules written out with the text operations: the
// spans joined, then each strip string's first occurrence cut out in turn.
// A small alphabet and short spans put occurrences in either part and
// across the join; with many strip strings over a wider alphabet most find
// nothing, and a removal may form a later one.
void CheckReduction(uint32_t seed, const char* alphabet, size_t maxStrips, size_t maxStripLength, size_t maxLine,
                    int maxSpan) {
  std::mt19937 random(seed);
  const size_t letters = strlen(alphabet);
  auto text = [&](size_t length) {
    std::string out;
    for (size_t k = 0; k < length; ++k) out += alphabet[random() % letters];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    int start1 = 1 + static_cast<int>(random() % 12);
    int start2 = 1 + static_cast<int>(random() % 12);
    int end1 = start1 - 1 + static_cast<int>(random() % maxSpan);
    int end2 = start2 - 1 + static_cast<int>(random() % maxSpan);
    std::vector<Text> strips;
    for (size_t k = random() % (maxStrips + 1); k > 0; --k) strips.push_back(text(random() % (maxStripLength + 1)));
    Configure(R({"#"}, start1, end1, start2, end2, strips));
    const Text line = text(1 + random() % maxLine);
    Text model = JoinText(MidPart(line, start1, end1 - start1 + 1), MidPart(line, start2, end2 - start2 + 1));
    for (const Text& strip : strips) {
      int p = FindText(model, strip);
      if (p > 0)
        model = JoinText(LeftPart(model, p - 1), RightPart(model, TextLength(model) - (p - 1 + TextLength(strip))));
    }
    TextView reduced = "<old>";
    ASSERT_EQ(ClassifyAndReduce(theRules, theListing, line, reduced), V::Keep) << line;
    ASSERT_EQ(reduced, model) << "line " << line << ", spans " << start1 << "-" << end1 << " " << start2 << "-" << end2
                              << ", " << strips.size() << " strips, the first '" << (strips.empty() ? "" : strips[0])
                              << "'";
  }
}

TEST(LineRules, ReductionAgreesWithTheTextOperations) { CheckReduction(20240611, "ABC", 3, 4, 24, 10); }

TEST(LineRules, ManyStripStringsAgreeWithTheTextOperations) {
  CheckReduction(20261226, "ABCDEFGH", 19, 3, 200, 90);
  const bool wide = WideVectors();
  SetWideVectors(false);
  CheckReduction(20261227, "ABCDEFGH", 19, 3, 200, 90);
  SetWideVectors(wide);
}

// A listing read through the file service in pieces of many sizes, so that
// lines cross the reads: searching the filters ahead through the unread
// bytes gives every line the verdict and reduced text it gets on its own.
// The listing has lines of every kind the reader makes views of or
// assembles: CR LF and lone CR ends, LFs and an LF CR inside lines, NULs,
// long and empty lines, and filters that would match across a line end.
TEST(LineRules, SearchAheadAnswersAsEachLineOnItsOwn) {
  const ScratchCurrentDir dir;
  std::mt19937 random(20261228);
  std::string listing;
  static const char* const pieces[] = {"AB", "BA", "ABBA", "CAB", " ", "\r\n", "\r\n", "\r", "\n", "\n\r", "X"};
  while (listing.size() < 60000) {
    listing += random() % 50 == 0 ? std::string(random() % 3000, 'C') : pieces[random() % 11];
    if (random() % 400 == 0) listing += '\0';
  }
  listing += "\r\n";
  std::ofstream(dir / "IN.TXT", std::ios::binary) << listing;
  const Rules rules = R({"ABBA", "BAB", "CABX", "XX", "A\n\rB", "AB BA", "B\rA"}, 2, 40, 45, 90, {"AB", "BA", "C"});
  for (size_t size : {1, 2, 3, 5, 16, 63, 64, 100, 777, 4096, 16385, 70000}) {
    std::vector<std::pair<LineVerdict, std::string>> results[2];
    for (int ahead = 0; ahead < 2; ++ahead) {
      SetFileBufferSize(size);
      Configure(rules);
      ASSERT_EQ(RaisedBy([&] { OpenFile("IN.TXT", 2, FileMode::Input); }), 0);
      if (ahead == 1) StartSearchAhead(theListing, 2);
      ASSERT_EQ(RaisedBy([&] {
                  do {
                    TextView line = ReadLine(2);
                    TextView reduced;
                    LineVerdict verdict = ClassifyAndReduce(theRules, theListing, line, reduced);
                    results[ahead].emplace_back(verdict, verdict == V::Keep ? std::string(reduced) : std::string(line));
                  } while (!AtEndOfFile(2));
                }),
                0);
      StopSearchAhead(theListing);
      CloseFiles({2});
    }
    ASSERT_EQ(results[0].size(), results[1].size()) << size;
    for (size_t i = 0; i < results[0].size(); ++i) {
      ASSERT_EQ(results[0][i], results[1][i]) << "piece size " << size << ", line " << i + 1;
    }
  }
  SetFileBufferSize(kFileBufferSize);
}

// The filters searched ahead through a piece the caller holds, as a worker
// thread does, without the file service: every line of the piece (a view of
// it) gets the verdict and reduced text it gets on its own, and so does a
// line that is not a view of it (one the piece walker joined after NULs).
TEST(LineRules, SearchAheadThroughAHeldPieceAnswersAsEachLineOnItsOwn) {
  std::mt19937 random(20261230);
  static const char* const pieces[] = {"AB", "BA", "ABBA", "CAB", " ", "\n", "X", "XX", "B A"};
  const Rules rules = R({"ABBA", "BAB", "CABX", "XX", "AB BA"}, 2, 40, 45, 90, {"AB", "BA", "C"});
  for (int round = 0; round < 20; ++round) {
    std::string piece;
    std::vector<std::pair<size_t, size_t>> lines;  // start and length in the piece
    while (piece.size() < 70000) {
      const size_t start = piece.size();
      for (size_t k = random() % (random() % 20 == 0 ? 3000 : 30); k > 0; --k) piece += pieces[random() % 9];
      lines.emplace_back(start, piece.size() - start);
      piece += "\r";
    }
    Configure(rules);
    SearchAheadThrough(theListing, piece);
    LineRules alone;
    Prepare(rules, alone);
    ListingState own;
    for (size_t i = 0; i < lines.size(); ++i) {
      const TextView line(piece.data() + lines[i].first, lines[i].second);
      const std::string copy(line);
      TextView reduced, ownReduced;
      const LineVerdict verdict = ClassifyAndReduce(theRules, theListing, i % 7 == 0 ? TextView(copy) : line, reduced);
      const LineVerdict ownVerdict = ClassifyAndReduce(alone, own, line, ownReduced);
      ASSERT_EQ(VerdictName(verdict), std::string(VerdictName(ownVerdict))) << "round " << round << ", line " << i;
      if (verdict == V::Keep) {
        ASSERT_EQ(reduced, ownReduced) << "round " << round << ", line " << i;
      }
    }
  }
}

// ClassifyQuietly, for worker threads, raises nothing: a kept line that
// cannot be reduced gives Keep and the number ClassifyAndReduce raises; any
// other line gives what ClassifyAndReduce gives, and the failure is left.
TEST(LineRules, ClassifyQuietlyGivesTheFailureInsteadOfRaising) {
  struct Case {
    Rules rules;
    std::string line;
  } cases[] = {
      {R({"DROP"}, 0, 4, 1, 6), "KEEP ME"},
      {R({"DROP"}, 1, 4, -3, 6), "KEEP ME"},
      {R({"#"}, 1, 20000, 1, 20000), Text(20000, 'A')},
      {R({"DROP"}, 0, 4, 1, 6), "DROP ME"},
      {R({"DROP"}, 0, 4, 1, 6), ""},
      {R({"DROP"}, 0, 4, 1, 6), "---------- sep"},
      {R({"DROP"}, 1, 4, 3, 6), "KEEP ME"},
  };
  for (const Case& c : cases) {
    Configure(c.rules);
    TextView reduced = "<untouched>";
    LineVerdict raising = V::Drop;
    const uint16_t raised = RaisedBy([&] { raising = ClassifyAndReduce(theRules, theListing, c.line, reduced); });
    Configure(c.rules);
    TextView quietReduced = "<untouched>";
    uint16_t failure = 99;
    LineVerdict quiet = V::Drop;
    ASSERT_EQ(RaisedBy([&] { quiet = ClassifyQuietly(theRules, theListing, c.line, quietReduced, failure); }), 0);
    if (raised != 0) {
      EXPECT_EQ(VerdictName(quiet), std::string("Keep")) << c.line;
      EXPECT_EQ(failure, raised) << c.line;
      EXPECT_EQ(quietReduced, "<untouched>") << c.line;
    } else {
      EXPECT_EQ(VerdictName(quiet), std::string(VerdictName(raising))) << c.line;
      EXPECT_EQ(failure, 99) << c.line;
      EXPECT_EQ(quietReduced, reduced) << c.line;
    }
  }
}

// Two configurations in one process, each over a listing of its own read at
// the same time (files 2 and 5, both searched ahead), a line of each in turn:
// every line gets what it gets when its listing is reduced alone, one line
// on its own at a time, and a kept line's reduced text stays in place while
// the other listing's lines are worked. The listings hold separator lines
// that repeat, so that each record's last separator decides what is passed
// on.
TEST(LineRules, TwoListingsAtOnceGiveWhatEachGivesAlone) {
  const ScratchCurrentDir dir;
  std::mt19937 random(20261229);
  static const char* const words[] = {"ERR", "OK", "AB", "XY", "WARN", " ", "B", "Y"};
  auto listing = [&] {
    std::string text;
    while (text.size() < 200000) {
      if (random() % 12 == 0) {
        text += "---------- page " + std::to_string(random() % 3);
      } else {
        for (size_t k = random() % 30; k > 0; --k) text += words[random() % 8];
      }
      text += "\r\n";
    }
    return text;
  };
  std::ofstream(dir / "ONE.TXT", std::ios::binary) << listing();
  std::ofstream(dir / "TWO.TXT", std::ios::binary) << listing();
  const Rules one = R({"ERR", "WARN"}, 1, 6, 12, 40, {"B", "OK"});
  const Rules two = R({"XY", "OK OK"}, 3, 80, 1, 2, {"Y", "AB", "Y"});

  // A line's verdict and the text written for it.
  using Results = std::vector<std::pair<LineVerdict, std::string>>;
  auto alone = [&](const Rules& rules, const char* file) {
    LineRules prepared;
    Prepare(rules, prepared);
    ListingState state;
    Results results;
    EXPECT_EQ(RaisedBy([&] {
                OpenFile(file, 2, FileMode::Input);
                do {
                  TextView line = ReadLine(2);
                  TextView reduced;
                  LineVerdict verdict = ClassifyAndReduce(prepared, state, line, reduced);
                  results.emplace_back(verdict, verdict == V::Keep ? std::string(reduced) : std::string(line));
                } while (!AtEndOfFile(2));
                CloseFiles({2});
              }),
              0);
    return results;
  };
  const Results expected[2] = {alone(one, "ONE.TXT"), alone(two, "TWO.TXT")};

  LineRules rules[2];
  Prepare(one, rules[0]);
  Prepare(two, rules[1]);
  ListingState states[2];
  Results results[2];
  const int numbers[2] = {2, 5};
  ASSERT_EQ(RaisedBy([&] {
              OpenFile("ONE.TXT", numbers[0], FileMode::Input);
              OpenFile("TWO.TXT", numbers[1], FileMode::Input);
              StartSearchAhead(states[0], numbers[0]);
              StartSearchAhead(states[1], numbers[1]);
              TextView reduced[2];
              bool more[2] = {true, true};
              while (more[0] || more[1]) {
                for (int k = 0; k < 2; ++k) {
                  if (!more[k]) continue;
                  TextView line = ReadLine(numbers[k]);
                  LineVerdict verdict = ClassifyAndReduce(rules[k], states[k], line, reduced[k]);
                  results[k].emplace_back(verdict, verdict == V::Keep ? std::string(reduced[k]) : std::string(line));
                  more[k] = !AtEndOfFile(numbers[k]);
                }
                // The other listing's line left this one's last kept text alone.
                for (int k = 0; k < 2; ++k) {
                  for (auto it = results[k].rbegin(); it != results[k].rend(); ++it) {
                    if (it->first != V::Keep) continue;
                    EXPECT_EQ(std::string(reduced[k]), it->second) << "listing " << k + 1;
                    break;
                  }
                }
              }
              StopSearchAhead(states[0]);
              StopSearchAhead(states[1]);
              CloseFiles({numbers[0], numbers[1]});
            }),
            0);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(results[k].size(), expected[k].size()) << "listing " << k + 1;
    for (size_t i = 0; i < results[k].size(); ++i) {
      ASSERT_EQ(results[k][i], expected[k][i]) << "listing " << k + 1 << ", line " << i + 1;
    }
  }
  // Both verdicts of every kind came up, or the listings test too little.
  for (int k = 0; k < 2; ++k) {
    for (LineVerdict verdict : {V::Separator, V::Drop, V::Keep}) {
      EXPECT_NE(std::count_if(expected[k].begin(), expected[k].end(),
                              [&](const auto& r) { return r.first == verdict; }),
                0)
          << "listing " << k + 1 << ": no " << VerdictName(verdict);
    }
  }
}

TEST(LineRules, StripMarkersHonoursItsCount) {
  Configure(R({"#"}, 1, 32767, 1, 0, {"A", "B", "C"}));
  struct {
    int count;
    const char* expected;
  } cases[] = {{0, "ABCABC"}, {1, "BCABC"}, {2, "CABC"}, {3, "ABC"}};
  for (const auto& c : cases) {
    Text text = "ABCABC";
    StripMarkers(theRules, text, c.count);
    EXPECT_EQ(text, c.expected) << c.count;
  }
}

}  // namespace
