/*
 * Checks the glyph table through Cp437Utf8, first with known samples, then with properties that
 * hold over whole ranges of codes.
 */
#include "support/base/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437Glyphs, KnownGlyphs) {
  struct Case {
    int code;
    const char* glyph;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"},      {0x1B, "←"}, {0x1F, "▼"},
      {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"},      {0x84, "ä"}, {0xB0, "░"},
      {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC8, "╚"},      {0xC9, "╔"}, {0xCD, "═"},
      {0xE1, "ß"}, {0xF4, "⌠"}, {0xF5, "⌡"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Utf8(static_cast<uint8_t>(c.code)), c.glyph) << std::hex << c.code;
}

TEST(Cp437Glyphs, PrintableAsciiIsItselfAndNothingIsAControl) {
  for (int code = 0x20; code < 0x7F; ++code) {
    EXPECT_EQ(Cp437Utf8(static_cast<uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
  std::set<std::string> distinct;
  for (int code = 0; code < 256; ++code) {
    TextView glyph = Cp437Utf8(static_cast<uint8_t>(code));
    ASSERT_FALSE(glyph.empty()) << code;
    // Plain char may be signed, which would make UTF-8 lead bytes negative and fail the comparison
    // with 0x20.
    unsigned char first = static_cast<unsigned char>(glyph[0]);
    EXPECT_TRUE(first >= 0x20 && first != 0x7F) << code;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so a second byte from A0 up is no control;
    // code 0xFF, C2 A0, just passes.
    if (first == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(glyph[1]), 0xA0) << "C1 control for code " << code;
    }
    distinct.insert(std::string(glyph));
  }
  EXPECT_EQ(distinct.size(), 255u);  // only 0 and 32 share a glyph, the blank
}

}  // namespace
