// Name expansion on arbitrary names: an expanded name is well formed, and
// expanding it again changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/errors.h"
#include "support/files.h"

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
    ContinueAt();
    error = raised.number;
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The host's working directory stands in expanded names as it is; at the
  // root, expanded names expand to themselves.
  if (chdir("/") != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  ExpandedName expanded;
  uint16_t error = 0;
  if (!Expand(name, expanded, error)) {
    Check(error == 64 || error == 68, "unexpected error number", name);
    return 0;
  }
  const std::string& text = expanded.text;
  Check(text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/'), "not an absolute name", name);
  Check(text.size() <= 128, "longer than 128 characters", name);
  size_t start = 3;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string component = text.substr(start, end - start);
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
  if (!expanded.wildcard) {
    ExpandedName again;
    uint16_t againError = 0;
    Check(Expand(text, again, againError), "the expanded name does not expand", name);
    Check(again.text == text, "expanding again changes the name", name);
  }
  return 0;
}
