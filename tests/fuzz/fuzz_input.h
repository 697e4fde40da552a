// What the fuzz targets share: their inputs' fields and their one way of
// reporting a finding. Test code only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Takes the next field of the input: up to a 0xFF byte.
inline std::string Field(const std::string& bytes, size_t& at) {
  size_t end = bytes.find('\xff', at);
  if (end == std::string::npos) end = bytes.size();
  std::string field = bytes.substr(at, end - at);
  at = end < bytes.size() ? end + 1 : end;
  return field;
}

// A finding of `target`: says what did not hold and aborts, so that the
// fuzzer keeps the input.
inline void Check(bool condition, const char* target, const char* what) {
  if (!condition) {
    fprintf(stderr, "%s: %s\n", target, what);
    abort();
  }
}

}  // namespace fuzz
