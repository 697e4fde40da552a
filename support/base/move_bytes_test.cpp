#include "support/base/move_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every count up to past the inline sizes, into a separate block and into
// the same block shifted either way, against memmove.
TEST(MoveBytes, AgreesWithMemmoveAtEveryCountAndOverlap) {
  std::string source(400, '\0');
  for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<char>('A' + k % 53);
  for (size_t count = 0; count <= 200; ++count) {
    for (int shift = -40; shift <= 40; ++shift) {
      std::string expected = source;
      std::string moved = source;
      const size_t from = 100;
      const size_t to = static_cast<size_t>(100 + shift);
      memmove(&expected[to], &expected[from], count);
      MoveBytes(&moved[to], &moved[from], count);
      ASSERT_EQ(moved, expected) << count << " bytes, moved by " << shift;
    }
    std::string target(300, '.');
    std::string expected = target;
    memcpy(&expected[7], source.data(), count);
    MoveBytes(&target[7], source.data(), count);
    ASSERT_EQ(target, expected) << count << " bytes into another block";
  }
}

}  // namespace
