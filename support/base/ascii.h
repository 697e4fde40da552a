// The one letter-case rule of the runtime: only a-z and A-Z have a case;
// every other byte, code page 437's letters included, has none.
#pragma once

// True for a-z.
inline bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

// True for A-Z.
inline bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// c with a-z raised to A-Z; every other byte unchanged.
inline char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 32) : c; }
