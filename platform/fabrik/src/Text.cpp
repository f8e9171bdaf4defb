//===- Text.cpp - Words, numbers and UTF-8 as typed on a line -------------===//
#include "Fabrik/Text.h"

#include <charconv>

namespace Fabrik::Text {

namespace {

/// Whether \p text is \p lower in any case of its ASCII letters.
bool EqualsFolded(std::string_view text, std::string_view lower) {
  // Only text is folded, so lower must already be lowercase. Bytes outside A to Z are compared as
  // they are.
  if (text.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i])
      return false;
  }
  return true;
}

} // namespace

// value is written only on a match and is left alone otherwise. For example, "YES" sets true,
// while "2" returns false.
bool ParseBoolWord(std::string_view text, bool& value) {
  for (std::string_view word : {"true", "1", "yes", "on"}) {
    if (EqualsFolded(text, word)) {
      value = true;
      return true;
    }
  }
  for (std::string_view word : {"false", "0", "no", "off"}) {
    if (EqualsFolded(text, word)) {
      value = false;
      return true;
    }
  }
  return false;
}

bool ParseInteger(std::string_view text, long& value) {
  std::size_t start = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    start = 1;
  // Rejects empty text and a lone sign, and caps the digits at 20, more than any long holds,
  // before calling from_chars. An overflow within that cap still fails through from_chars' error.
  if (start >= text.size() || text.size() - start > 20)
    return false;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  // from_chars takes a minus but not a plus.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  long parsed = 0;
  auto [end, error] = std::from_chars(first, last, parsed, 10);
  if (error != std::errc() || end != last)
    return false;
  value = parsed;
  return true;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) -> unsigned {
    // Bytes past the end read as 0x100, which is outside every accepted range, so a truncated
    // sequence returns 0.
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0x100;
  };
  auto within = [](unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80; // Accepted range of the second byte.
  unsigned high = 0xBF;
  if (lead < 0x80)
    return 1;
  if (within(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (within(lead, 0xE0, 0xEF)) {
    length = 3;
    // The narrowed second-byte ranges follow UTF-8's rules. They reject overlong forms after E0
    // and F0, surrogates after ED, and values above U+10FFFF after F4.
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (within(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (!within(byte(1), low, high))
    return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!within(byte(i), 0x80, 0xBF))
      return 0;
  }
  return length;
}

// Walks the text one sequence at a time; empty text counts as valid.
bool IsUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0)
      return false;
    pos += length;
  }
  return true;
}

} // namespace Fabrik::Text
