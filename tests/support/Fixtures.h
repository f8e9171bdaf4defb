//===- Fixtures.h - The shared host descriptions of the tests -------------===//
//
// The every-kind host description (tests/hostctl/fixtures/every-kind.json)
// holds every kind of object a description knows; the unit tests build
// their hosts from it, as text or parsed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace TestSupport {

/// The every-kind host description's text.
inline std::string EveryKindText() {
  std::ifstream in(std::string(HOSTCTL_FIXTURES) + "/every-kind.json");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The every-kind host description.
inline nlohmann::ordered_json EveryKind() {
  return nlohmann::ordered_json::parse(EveryKindText());
}

} // namespace TestSupport
