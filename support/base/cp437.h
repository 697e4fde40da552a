// Code page 437 glyphs: the Unicode character shown for each of the 256
// codes, encoded in UTF-8 (at most three bytes; none is a control character).
#pragma once

#include <cstdint>

#include "support/base/text.h"

struct Cp437Glyph {
  uint8_t length;
  char bytes[4];
};

extern const Cp437Glyph kCp437Glyphs[256];

// The UTF-8 bytes of the glyph of `code`.
TextView Cp437Utf8(uint8_t code);
