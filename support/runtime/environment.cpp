/*
 * Joins the program's arguments into one stored line, from which the command tail is cut and
 * raised to upper case at each request, and looks names up in the process environment.
 */
#include "support/runtime/environment.h"
#include "support/runtime/environment_testing.h"

#include <cstring>

#include "support/base/errors.h"

extern char** environ;

namespace {
Text commandLine;
}

void SetCommandLine(int argc, char** argv) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine.push_back(' ');
    commandLine.append(argv[i]);
  }
}

Text TailFromCommandLine(TextView line) {
  size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  TextView rest = line.substr(first);
  // The length 2 is given because a plain literal would end before its NUL.
  size_t end = rest.find_first_of(TextView("\r\0", 2));
  if (end != TextView::npos) rest = rest.substr(0, end);
  return UpperCase(rest);
}

Text CommandTail() { return TailFromCommandLine(commandLine); }

Text EnvironmentValue(TextView name) {
  if (name.empty() || name.find_first_of(" =") != TextView::npos) RaiseError(kIllegalFunctionCall);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    TextView text(*entry);
    // The size test comes first so that the index of "=" stays inside the entry.
    if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=') {
      return MakeText(text.substr(name.size() + 1));
    }
  }
  return Text();
}
