//===- TextTest.cpp - Boolean words, integers and UTF-8 as typed ----------===//
//
// The command host reads option values and the formatters read their
// parameters with these; both must keep agreeing with what help promises.
//
//===----------------------------------------------------------------------===//
#include "Fabrik/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using Fabrik::Text::IsUtf8;
using Fabrik::Text::ParseBoolWord;
using Fabrik::Text::ParseInteger;
using Fabrik::Text::Utf8SequenceLength;

TEST(TextTest, BooleanWordsInAnyCaseAndNothingElse) {
  bool value = false;
  for (const char* word : {"true", "TRUE", "1", "yes", "On", "YeS"}) {
    value = false;
    EXPECT_TRUE(ParseBoolWord(word, value)) << word;
    EXPECT_TRUE(value) << word;
  }
  for (const char* word : {"false", "0", "No", "OFF", "fAlSe"}) {
    value = true;
    EXPECT_TRUE(ParseBoolWord(word, value)) << word;
    EXPECT_FALSE(value) << word;
  }
  // A refused word leaves the value as it was.
  for (const char* word : {"", "y", "n", "2", " yes", "yes ", "truee", "tru", "o", "0n"}) {
    value = true;
    EXPECT_FALSE(ParseBoolWord(word, value)) << word;
    EXPECT_TRUE(value) << word;
  }
  // Only ASCII letters fold: a Turkish dotted capital I does not make "yes".
  EXPECT_FALSE(ParseBoolWord("\xc4\xb0S", value));
}

TEST(TextTest, IntegersAreWholeDecimalsWithinSixtyFourBits) {
  long value = 0;
  EXPECT_TRUE(ParseInteger("0", value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(ParseInteger("+42", value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(ParseInteger("-7", value));
  EXPECT_EQ(value, -7);
  EXPECT_TRUE(ParseInteger("9223372036854775807", value));
  EXPECT_EQ(value, LONG_MAX);
  EXPECT_TRUE(ParseInteger("-9223372036854775808", value));
  EXPECT_EQ(value, LONG_MIN);
  EXPECT_TRUE(ParseInteger("00000000000000000042", value)) << "twenty digits are taken";
  EXPECT_EQ(value, 42);

  value = 5;
  for (const char* bad :
       {"", "-", "+", "+-1", "--1", "1.0", "0x10", " 1", "1 ", "1e3", "١", "9223372036854775808",
        "-9223372036854775809", "99999999999999999999", "000000000000000000042"}) {
    EXPECT_FALSE(ParseInteger(bad, value)) << bad;
    EXPECT_EQ(value, 5) << bad;
  }
  // The text is read to its end, not to a null character within it.
  EXPECT_FALSE(ParseInteger(std::string("12\0"
                                        "3",
                                        4),
                            value));
}

TEST(TextTest, Utf8IsWellFormedOrRefused) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("plain"));
  EXPECT_TRUE(IsUtf8("\xc3\xa9t\xc3\xa9"));    // été
  EXPECT_TRUE(IsUtf8("\xe2\x82\xac"));         // U+20AC
  EXPECT_TRUE(IsUtf8("\xed\x9f\xbf"));         // U+D7FF, just below the surrogates
  EXPECT_TRUE(IsUtf8("\xf0\x9f\x98\x80"));     // U+1F600
  EXPECT_TRUE(IsUtf8("\xf4\x8f\xbf\xbf"));     // U+10FFFF
  EXPECT_TRUE(IsUtf8(std::string("a\0b", 3))); // a null character is a character

  for (const char* bad :
       {"\x80", "\xc3", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
        "\xf0\x80\x80\xaf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xff",
        "ok\x9b", "\xe2\x82", "\xe2\x28\xa1"})
    EXPECT_FALSE(IsUtf8(bad)) << testing::PrintToString(std::string(bad));

  EXPECT_EQ(Utf8SequenceLength("a\xe2\x82\xac", 0), 1u);
  EXPECT_EQ(Utf8SequenceLength("a\xe2\x82\xac", 1), 3u);
  EXPECT_EQ(Utf8SequenceLength("a\xe2\x82\xac", 2), 0u) << "a continuation starts nothing";
  EXPECT_EQ(Utf8SequenceLength("\xf0\x9f\x98", 0), 0u) << "a cut sequence is not one";
}

} // namespace
