/*
 * Checks the command tail and the environment lookup. The tail rules are tried on raw lines
 * through TailFromCommandLine, then the joining through SetCommandLine and CommandTail, which
 * share one stored line that each new call replaces. The lookup is tried on variables set in the
 * real environment, then on a hand-made list put in place of environ, and last on names that must
 * be refused.
 */
#include "support/runtime/environment.h"
#include "support/runtime/environment_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/base/testing.h"

extern char** environ;

namespace {

TEST(EnvironmentTail, RulesOfTheCommandTail) {
  struct Case {
    Text line;
    Text expected;
  } cases[] = {
      {"  job.cfg  ", "JOB.CFG  "},            // leading blanks dropped, trailing kept
      {"notes.txt  void", "NOTES.TXT  VOID"},  // inner blanks kept
      {"", ""},
      {"   ", ""},
      {"\tjob", "\tJOB"},  // only blanks are dropped
      {"job\rrest", "JOB"},
      {Text("job\0rest", 8), "JOB"},
      {"  \r job", ""},
      {"a\x84z{\xE1~", "A\x84Z{\xE1~"},  // code-page bytes and non-letters unchanged
      {"`az{@AZ[", "`AZ{@AZ["},
      {Text(200, 'x'), Text(200, 'X')},  // no cut at 126 characters
  };
  for (const Case& c : cases) EXPECT_EQ(TailFromCommandLine(c.line), c.expected) << "'" << c.line << "'";
}

TEST(EnvironmentTail, ArgumentsJoinedWithSingleBlanks) {
  char name[] = "pareline", first[] = "notes.txt", second[] = "void", empty[] = "";
  char* twoWords[] = {name, first, second, nullptr};
  SetCommandLine(3, twoWords);
  EXPECT_EQ(CommandTail(), "NOTES.TXT VOID");
  char* emptyWords[] = {name, empty, empty, nullptr};
  // Two empty arguments join to a single blank, which the tail then drops as a leading one.
  SetCommandLine(3, emptyWords);
  EXPECT_EQ(CommandTail(), "");
  char* none[] = {name, nullptr};
  SetCommandLine(1, none);
  EXPECT_EQ(CommandTail(), "");
}

TEST(EnvironmentValue, ExactCaseOfTheName) {
  setenv("PLN_ENV_TEST", "C:\\JOBS\\", 1);
  unsetenv("pln_env_test");
  EXPECT_EQ(EnvironmentValue("PLN_ENV_TEST"), "C:\\JOBS\\");
  EXPECT_EQ(EnvironmentValue("pln_env_test"), "");
  EXPECT_EQ(EnvironmentValue("PLN_ENV_TES"), "");
  setenv("PLN_ENV_TEST", "", 1);
  EXPECT_EQ(EnvironmentValue("PLN_ENV_TEST"), "");
  unsetenv("PLN_ENV_TEST");
  EXPECT_EQ(EnvironmentValue("PLN_ENV_TEST"), "");
}

// Entries in their order: the first match wins; entries without "=" and
// names that only begin with the one sought are passed over.
TEST(EnvironmentValue, FirstMatchingEntry) {
  char e1[] = "PLN", e2[] = "PLNX=wrong", e3[] = "pln=small", e4[] = "PLN==first", e5[] = "PLN=second";
  char* entries[] = {e1, e2, e3, e4, e5, nullptr};
  char** saved = environ;
  environ = entries;
  Text found = EnvironmentValue("PLN");
  Text small = EnvironmentValue("pln");
  Text none = EnvironmentValue("PL");
  // The real environment is put back before the checks, so that neither their reporting nor later
  // tests run on the hand-made list.
  environ = saved;
  // The name ends at the first "=" of "PLN==first", so the second one belongs to the value.
  EXPECT_EQ(found, "=first");
  EXPECT_EQ(small, "small");
  EXPECT_EQ(none, "");
}

TEST(EnvironmentValue, BadNamesRaise5) {
  for (const char* name : {"", " ", "A B", "PLN ", "A=B", "="}) {
    EXPECT_EQ(RaisedBy([&] { EnvironmentValue(name); }), 5) << "'" << name << "'";
  }
  // A tab is not among the refused characters, so the lookup runs and nothing is raised.
  EXPECT_EQ(RaisedBy([] { EnvironmentValue("A\tB"); }), 0);
}

}  // namespace
