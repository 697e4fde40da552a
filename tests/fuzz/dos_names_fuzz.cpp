// Name expansion on arbitrary names: a name that breaks a rule of DOS names
// is refused, an expanded name is well formed, letter case makes no
// difference, and expanding an expanded name again changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/base/errors.h"
#include "support/base/scratch_dir_testing.h"
#include "support/files/files.h"

namespace {

void Check(bool condition, const char* what, const std::string& name) {
  if (!condition) {
    fprintf(stderr, "ExpandName: %s for \"%s\"\n", what, name.c_str());
    abort();
  }
}

bool Expand(const std::string& name, ExpandedName& result, uint16_t& error) {
  SetErrorTrap();
  try {
    result = ExpandName(name);
  } catch (const TrappedError& raised) {
    ResumeAfterError();
    error = raised.number;
    return false;
  }
  return true;
}

// A character no DOS name may hold (the drive's colon aside).
bool Refused(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// True when the name, as typed, breaks a rule that no expansion can mend: a
// refused character, a component with two dots, or one that begins with a
// dot and is neither "." nor "..".
bool PlainlyMalformed(const std::string& name) {
  size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  for (size_t i = start; i < name.size(); ++i) {
    if (Refused(name[i])) return true;
  }
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    if (component != "." && component != "..") {
      size_t dots = 0;
      for (char c : component) dots += c == '.';
      if (dots >= 2 || (!component.empty() && component[0] == '.')) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

// A working directory whose host names are no DOS names (long, two dots,
// small letters): they stand in expanded names as they are, and do not count
// toward the 128 characters.
std::string workDirectory;
std::string workPrefix;  // the same directory as it stands in an expanded name

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ScratchDir dir;  // removed when the fuzzer exits
  // As the working directory reads it back, links resolved.
  workDirectory = (std::filesystem::canonical(dir.path()) / "a.long.host.directory.name").string();
  if (mkdir(workDirectory.c_str(), 0755) != 0) abort();
  workPrefix = "C:";
  for (char c : workDirectory) workPrefix += c == '/' ? '\\' : c;
  // At the root, expanded names expand to themselves.
  if (chdir("/") != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  ExpandedName expanded;
  uint16_t error = 0;
  bool done = Expand(name, expanded, error);

  // Letters count without regard to case.
  ExpandedName upper;
  uint16_t upperError = 0;
  bool upperDone = Expand(AsciiUpper(name), upper, upperError);
  Check(done == upperDone && error == upperError, "letter case changes the outcome", name);
  if (done)
    Check(upper.text == expanded.text && upper.wildcard == expanded.wildcard, "letter case changes the name", name);

  if (!done) {
    Check(error == 64 || error == 68, "unexpected error number", name);
    return 0;
  }
  Check(!PlainlyMalformed(name), "a malformed name was expanded", name);
  const std::string& text = expanded.text;
  for (size_t i = 2; i < text.size(); ++i) Check(!Refused(text[i]), "a refused character in the name", name);
  if (text.find_first_of("*?", 2) != std::string::npos) Check(expanded.wildcard, "a wildcard not marked", name);
  Check(text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/'), "not an absolute name", name);
  Check(text.size() <= 128, "longer than 128 characters", name);
  size_t start = 3;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string component = text.substr(start, end - start);
    if (!(start == 3 && component.empty() && text.size() == 3)) {
      Check(!component.empty() && component[0] != '.', "an empty or dot component", name);
    }
    size_t dot = component.find('.');
    size_t base = dot == std::string::npos ? component.size() : dot;
    Check(base <= 8, "more than eight characters before the dot", name);
    if (dot != std::string::npos) {
      Check(component.size() - dot - 1 <= 3, "more than three characters after the dot", name);
      Check(component.find('.', dot + 1) == std::string::npos, "two dots in a component", name);
    }
    for (char c : component) Check(!(c >= 'a' && c <= 'z'), "a small letter", name);
    start = end + 1;
  }
  // A relative name without ".." expands below the working directory as it
  // expands below the root.
  bool relative = !(name.size() >= 2 && name[1] == ':') && !(!name.empty() && (name[0] == '\\' || name[0] == '/'));
  bool parent = false;
  for (size_t at = name.find(".."); at != std::string::npos && !parent; at = name.find("..", at + 1)) parent = true;
  if (relative && !parent) {
    ExpandedName below;
    uint16_t belowError = 0;
    if (chdir(workDirectory.c_str()) != 0) abort();
    bool belowDone = Expand(name, below, belowError);
    if (chdir("/") != 0) abort();
    Check(belowDone, "a name that expands at the root fails below the working directory", name);
    std::string expected = workPrefix + (text.size() == 3 ? "" : text.substr(2));
    Check(below.text == expected, "the working directory does not stand as it is in front", name);
  }
  if (!expanded.wildcard) {
    ExpandedName again;
    uint16_t againError = 0;
    Check(Expand(text, again, againError), "the expanded name does not expand", name);
    Check(again.text == text, "expanding again changes the name", name);
  }
  return 0;
}
