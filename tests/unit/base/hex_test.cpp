/*
 * Checks the hex helpers. hex_digit_value maps one character to 0 to 15 in either letter case, and
 * to -1 for anything else. append_hex_byte adds exactly two digits, high nibble first, in lower
 * case unless HexCase::Upper is passed. The last test ties the two together over all 256 byte
 * values.
 */
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vh {
namespace {

TEST(Hex, DigitValuesInEitherCase) {
  struct Case {
    char c;
    int value;
  };
  // The characters just outside each digit range, and a byte above 0x7F, must give -1 rather than
  // a neighbouring value.
  const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},  {'A', 10},
                        {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1},  {':', -1},
                        {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1}};
  for (const Case& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << int(c.c);
}

TEST(Hex, BytesBecomeTwoDigitsHighFirst) {
  struct Case {
    unsigned char byte;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {{0x00, "00", "00"},
                        {0x0F, "0f", "0F"},
                        {0x7F, "7f", "7F"},
                        {0xA5, "a5", "A5"},
                        {0xFF, "ff", "FF"}};
  for (const Case& c : cases) {
    // Starting from "x" shows that the digits are appended and do not overwrite the string.
    std::string lower = "x";
    append_hex_byte(lower, c.byte);
    EXPECT_EQ(lower, std::string("x") + c.lower);
    std::string upper;
    append_hex_byte(upper, c.byte, HexCase::Upper);
    EXPECT_EQ(upper, c.upper);
  }
}

TEST(Hex, EveryByteReadsBackToItself) {
  for (unsigned value = 0; value < 256; ++value) {
    for (const HexCase letters : {HexCase::Lower, HexCase::Upper}) {
      std::string text;
      append_hex_byte(text, static_cast<unsigned char>(value), letters);
      ASSERT_EQ(text.size(), 2u);
      // Reading the digits back, 0xA5 gives "a5", and 10 * 16 + 5 = 165, its own value.
      EXPECT_EQ(hex_digit_value(text[0]) * 16 + hex_digit_value(text[1]), static_cast<int>(value));
    }
  }
}

}  // namespace
}  // namespace vh
