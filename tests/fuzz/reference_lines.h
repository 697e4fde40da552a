// A plain, byte-at-a-time reading of the text-file line rules, to check the
// file service's line reader against.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// The lines of `bytes`, by the CR rules or by those of Unix line ends (LF
// ends a line, a CR directly before it belongs to the line end); stops
// before a line longer than the text limit and sets `tooLong` then.
inline std::vector<std::string> ReferenceLines(const std::string& bytes, bool& tooLong, bool unixLineEnds = false) {
  std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0, n = data.size();
  tooLong = false;
  while (i < n) {
    std::string line;
    while (i < n && unixLineEnds) {
      char c = data[i++];
      if (c == '\n') {
        if (i >= 2 && data[i - 2] == '\r' && !line.empty() && line.back() == '\r') line.pop_back();
        break;
      }
      if (c != '\0') line.push_back(c);
    }
    while (i < n && !unixLineEnds) {
      char c = data[i++];
      if (c == '\0') continue;
      if (c == '\r') {
        if (i < n && data[i] == '\n') ++i;
        break;
      }
      line.push_back(c);
      if (c == '\n') {
        while (i < n && data[i] == '\n') line.push_back(data[i++]);
        if (i < n && data[i] == '\r') line.push_back(data[i++]);
      }
    }
    if (line.size() > 32767) {
      tooLong = true;
      return lines;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace fuzz
