//===- Misc.cpp - Small text helpers ---------------------------------------===//
#include "HostCtl/Misc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace HostCtl::Misc {

std::string StrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // vsnprintf uses up a va_list, so the sizing pass works on a copy and the writing pass on the
  // original.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A format that yields nothing, or an encoding error with its negative length, gives an empty
  // string.
  if (length > 0) {
    out.resize(static_cast<std::size_t>(length));
    // size() + 1 lets vsnprintf write its terminating NUL into the slot that std::string keeps
    // after its last character.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

std::vector<std::string> StringTokenize(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> tokens;
  std::size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    std::size_t end = text.find_first_of(delimiters, start);
    tokens.push_back(text.substr(start, end - start));
    // Runs of delimiters are skipped, so no empty token is ever produced: "a,,b," with "," gives
    // "a" and "b".
    start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
  return tokens;
}

std::string Echo(std::string_view value) {
  if (value.size() <= kEchoLimit)
    return std::string(value);
  std::size_t cut = 0;
  // Counts kEchoLimit characters, not bytes: UTF-8 continuation bytes (10xxxxxx) go with the
  // character they belong to, so the cut never splits one.
  for (std::size_t chars = 0; cut < value.size() && chars < kEchoLimit; ++chars) {
    ++cut;
    while (cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
      ++cut;
  }
  return std::string(value.substr(0, cut)) + "\u2026 (" + std::to_string(value.size()) + " bytes)";
}

std::string ShortenEchoes(std::string text, const std::vector<std::string>& words) {
  std::vector<const std::string*> longWords;
  for (const std::string& word : words)
    if (word.size() > kEchoLimit)
      longWords.push_back(&word);
  // The longest first, so that a word that holds another is shortened whole.
  std::sort(longWords.begin(), longWords.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* word : longWords) {
    const std::string shortened = Echo(*word);
    // The search resumes after the inserted text, which starts like the word itself, so a
    // replacement is never matched again.
    for (std::size_t pos = text.find(*word); pos != std::string::npos;
         pos = text.find(*word, pos + shortened.size()))
      text.replace(pos, word->size(), shortened);
  }
  return text;
}

} // namespace HostCtl::Misc
