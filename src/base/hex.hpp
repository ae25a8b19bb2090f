#pragma once

#include <string>

namespace vh {

enum class HexCase { Lower, Upper };

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digit for a value of 0 to 15.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) {
  constexpr char kLower[] = "0123456789abcdef";
  constexpr char kUpper[] = "0123456789ABCDEF";
  return (letters == HexCase::Upper ? kUpper : kLower)[value & 0xF];
}

// Appends `byte` as two digits, high one first.
inline void append_hex_byte(std::string& out, unsigned char byte,
                            HexCase letters = HexCase::Lower) {
  out += hex_digit(byte >> 4, letters);
  out += hex_digit(byte & 0xF, letters);
}

}  // namespace vh
