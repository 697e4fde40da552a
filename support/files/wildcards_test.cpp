/*
 * Runs a table of pattern and name pairs through MatchesWildcard and compares each answer with the
 * expected one, with and without a dot on either side.
 */
#include "support/files/wildcards.h"

#include <gtest/gtest.h>

namespace {

TEST(Wildcards, FieldByField) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.BAK", "NOTES.BAK", true},
      {"*.BAK", "NOTES.BAKX", false},
      {"*.BAK", "NOTES", false},
      {"*.BAK", "BAK", false},
      {"*.*", "NOTES", true},
      {"*.*", "A.B", true},
      {"*", "NOTES", true},
      {"*", "NOTES.TXT", false},         // no dot: the extension must be empty
      {"N*S.TXT", "NOTHING.TXT", true},  // "*" takes the rest of its field
      {"NOTE?.TXT", "NOTES.TXT", true},
      {"NOTE?.TXT", "NOTE.TXT", true},  // "?" matches the end of its field
      {"NOTE?.TXT", "NOTESS.TXT", false},
      {"NOTE??.T?", "NOTE.T", true},
      {"A?C", "A", false},
      {"A?C", "ABC", true},
      {"??????.???", "NOTES.TXT", true},
      {"????.???", "NOTES.TXT", false},
      {"NOTES.T*", "NOTES.TXT", true},
      {"NOTES.T*", "NOTES", false},
      {"NOTES.*", "NOTES", true},
      {"NOTES.TXT", "NOTES.TXT", true},
      {"NOTES.TXT", "NOTES.TX", false},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed pair tells which row
  // it was.
  for (const Case& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
