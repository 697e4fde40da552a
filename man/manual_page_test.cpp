// The manual page against the program: its exit-status list names every
// numbered error the program can report, each with the program's own text.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/base/errors.h"

namespace {

std::string ManualPage() {
  std::ifstream in(std::string(PARELINE_SOURCE_DIR) + "/man/pareline.1", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "number  text" lines of the no-fill block that follows the EXIT STATUS heading.
std::map<int, std::string> ListedErrors(const std::string& page) {
  std::map<int, std::string> listed;
  size_t section = page.find("\n.SH EXIT STATUS\n");
  if (section == std::string::npos) return listed;
  size_t start = page.find("\n.nf\n", section);
  size_t end = page.find("\n.fi\n", start);
  if (start == std::string::npos || end == std::string::npos) return listed;
  std::istringstream block(page.substr(start + 5, end - start - 5));
  static const std::regex entry(R"(^ ?(\d+)  (\S.*)$)");
  std::string line;
  while (std::getline(block, line)) {
    std::smatch match;
    if (std::regex_match(line, match, entry)) listed[std::stoi(match[1])] = match[2];
    else ADD_FAILURE() << "not a \"number  text\" line in the error list: " << line;
  }
  return listed;
}

TEST(ManualPage, ListsEveryNumberedErrorWithTheProgramsText) {
  std::map<int, std::string> program;
  for (int number = 1; number <= 255; ++number) {
    const char* text = ErrorText(static_cast<uint16_t>(number));
    if (std::strcmp(text, "Unprintable error") != 0) program[number] = text;
  }
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(ListedErrors(ManualPage()), program);
}

}  // namespace
