//===- Fabrik/Text.h - Words, numbers and UTF-8 as typed on a line ---------===//
//
// The small readings of text that the framework and the command host both
// make: a boolean word, a decimal integer and a check of UTF-8. Each has one
// definition here, so that an option value and a format parameter are read
// by the same rules.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <string_view>

namespace Fabrik::Text {

/// Boolean words: true/false, 1/0, yes/no, on/off, in any case; nothing
/// around them. Leaves \p value alone and answers false for anything else.
bool ParseBoolWord(std::string_view text, bool& value);

/// A decimal 64-bit integer with an optional sign and nothing else (no
/// blanks, at most 20 digits). Leaves \p value alone and answers false for
/// anything else, a value outside the range included.
bool ParseInteger(std::string_view text, long& value);

/// The length of the well-formed UTF-8 sequence at \p pos of \p text, or 0
/// when the byte there does not start one (ASCII bytes are sequences of 1).
/// Overlong forms, surrogates and code points above U+10FFFF are not
/// well-formed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

/// Whether the whole of \p text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

} // namespace Fabrik::Text
