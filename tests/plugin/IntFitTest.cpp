//===- IntFitTest.cpp - Integer parameters handed on in fewer bits ---------===//
//
// OutOfRange and RequireFit stand between the command host's 64-bit
// integers and the narrower types the host library takes: a value outside
// the row's range is refused with the range, the bounds themselves pass, a
// parameter not given passes, and RequireFit reports the first row of its
// table that fails.
//
//===----------------------------------------------------------------------===//
#include "common/IntFit.h"

#include "HostCtl/Lib.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace CorvexCli::NetworkNamespace;
using Fabrik::CallSpec::Input;

const std::string kVlan = "vlan-id";
const std::string kMtu = "mtu";
const std::string kQueue = "queue";

const IntFit kFits[] = {
    {kVlan, 0, 4095},
    {kMtu, 0, kInt32Max},
    {kQueue, -1, kUint32Max},
};

std::optional<std::string> Check(const IntFit& fit, std::optional<long> value) {
  auto input = Input::New();
  if (value)
    input->SetInt(fit.name, *value);
  return OutOfRange(*input, fit);
}

TEST(IntFitTest, BoundsPassAndTheFirstValueOutsideIsRefusedWithTheRange) {
  struct Case {
    const IntFit& fit;
    std::optional<long> value;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {kFits[0], std::nullopt, std::nullopt},
      {kFits[0], 0, std::nullopt},
      {kFits[0], 4095, std::nullopt},
      {kFits[0], 4096, "option --vlan-id: value 4096 is out of range [0 - 4095]"},
      {kFits[0], -1, "option --vlan-id: value -1 is out of range [0 - 4095]"},
      {kFits[1], 2147483647L, std::nullopt},
      {kFits[1], 2147483648L, "option --mtu: value 2147483648 is out of range [0 - 2147483647]"},
      {kFits[1], LONG_MIN,
       "option --mtu: value -9223372036854775808 is out of range [0 - 2147483647]"},
      {kFits[2], -1, std::nullopt},
      {kFits[2], 4294967295L, std::nullopt},
      {kFits[2], -2, "option --queue: value -2 is out of range [-1 - 4294967295]"},
      {kFits[2], 4294967296L, "option --queue: value 4294967296 is out of range [-1 - 4294967295]"},
      {kFits[2], LONG_MAX,
       "option --queue: value 9223372036854775807 is out of range [-1 - 4294967295]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit.name + " " + (c.value ? std::to_string(*c.value) : "<none>"));
    EXPECT_EQ(Check(c.fit, c.value), c.problem);
  }
}

TEST(IntFitTest, RequireFitReportsTheFirstRowThatFails) {
  auto problem = [](const std::vector<std::pair<std::string, long>>& values) -> std::string {
    auto input = Input::New();
    for (const auto& [name, value] : values)
      input->SetInt(name, value);
    try {
      RequireFit(*input, kFits);
    } catch (const HostCtl::Lib::HostCtlException& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(problem({}), "");
  EXPECT_EQ(problem({{kVlan, 12}, {kMtu, 9000}, {kQueue, -1}}), "");
  // Rows are checked in the table's order, not the order given.
  EXPECT_EQ(problem({{kQueue, -5}, {kMtu, -1}}),
            "option --mtu: value -1 is out of range [0 - 2147483647]");
  EXPECT_EQ(problem({{kQueue, -5}, {kVlan, 1}}),
            "option --queue: value -5 is out of range [-1 - 4294967295]");
  // A parameter no row names is not this check's.
  EXPECT_EQ(problem({{"other", LONG_MIN}}), "");
  EXPECT_EQ(kUint32Max, 4294967295L);
  EXPECT_EQ(kInt32Max, 2147483647L);
}

} // namespace
