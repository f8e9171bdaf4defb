//===- CallTest.cpp - Constraints, parameter specs and input ----------------===//
#include "Fabrik/Call.h"
#include "Fabrik/DeclaredReads.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Fabrik::CallSpec;

namespace {

// Builds a StringEnum of three values in a fixed order. Two values carry descriptions and "bnc"
// has none. The help-text checks rely on both the order and the missing description.
std::shared_ptr<ParameterConstraint> PortEnum() {
  auto constraint = ParameterConstraint::New(StringEnum);
  constraint->AddStringEnum("tp", "Select TP (Twisted Pair) as the device port");
  constraint->AddStringEnum("aui", "Select AUI (Attachment Unit Interface) as the device port");
  constraint->AddStringEnum("bnc");
  return constraint;
}

std::shared_ptr<ParameterConstraint> InterfaceRegex() {
  auto constraint = ParameterConstraint::New(StringRegex);
  // Accepts "tvk" followed by 0 to 255 written without leading zeros. The alternatives cover one
  // digit, 10–99, 100–199, 200–249 and 250–255.
  constraint->SetStringRegex("tvk([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])");
  return constraint;
}

} // namespace

TEST(ParameterConstraintTest, IntRangeIncludesBothBounds) {
  auto range = ParameterConstraint::New(IntRange);
  // Both bounds are inclusive: 1 and 4096 pass, while 0 and 4097 fail with a message quoting the
  // value and the range.
  range->SetIntRange(1, 4096);
  EXPECT_EQ(range->CheckInt(1), std::nullopt);
  EXPECT_EQ(range->CheckInt(4096), std::nullopt);
  EXPECT_EQ(range->CheckInt(0), "value 0 is out of range [1 - 4096]");
  EXPECT_EQ(range->CheckInt(4097), "value 4097 is out of range [1 - 4096]");
  // Text is read as a whole decimal integer.
  EXPECT_EQ(range->CheckString("+12"), std::nullopt);
  // "-3" parses as an integer and then fails the range check, so the range message is given rather
  // than the not-an-integer one.
  EXPECT_EQ(range->CheckString("-3"), "value -3 is out of range [1 - 4096]");
  EXPECT_EQ(range->CheckString("12x"), "value \"12x\" is not an integer");
  // Leading whitespace, trailing letters, the empty string and a value too large for the integer
  // type are all reported as not an integer. No partial parse is accepted.
  EXPECT_EQ(range->CheckString(" 12"), "value \" 12\" is not an integer");
  EXPECT_EQ(range->CheckString(""), "value \"\" is not an integer");
  EXPECT_EQ(range->CheckString("99999999999999999999"),
            "value \"99999999999999999999\" is not an integer");
}

TEST(ParameterConstraintTest, EnumerationsAcceptExactValuesOnly) {
  auto port = PortEnum();
  EXPECT_EQ(port->CheckString("aui"), std::nullopt);
  // Matching is exact and case-sensitive. The message lists the allowed values in the order they
  // were added.
  EXPECT_EQ(port->CheckString("TP"), "value \"TP\" is not one of: tp, aui, bnc");
  EXPECT_EQ(port->CheckString("tp "), "value \"tp \" is not one of: tp, aui, bnc");

  auto speed = ParameterConstraint::New(IntEnum);
  speed->AddIntEnum(10);
  speed->AddIntEnum(-100);
  EXPECT_EQ(speed->CheckInt(-100), std::nullopt);
  // CheckString on an IntEnum parses the text and compares it as a number.
  EXPECT_EQ(speed->CheckString("10"), std::nullopt);
  // Negative values appear in the message as written.
  EXPECT_EQ(speed->CheckInt(100), "value 100 is not one of: 10, -100");
}

TEST(ParameterConstraintTest, RegexMustMatchTheWholeValue) {
  auto name = InterfaceRegex();
  EXPECT_EQ(name->CheckString("tvk0"), std::nullopt);
  EXPECT_EQ(name->CheckString("tvk255"), std::nullopt);
  const std::string pattern = name->GetPattern();
  // The match is anchored at both ends. "256" is past the range, "01" has a leading zero, and
  // "xtvk1" has a prefix, so all three fail.
  EXPECT_EQ(name->CheckString("tvk256"), "value \"tvk256\" does not match the pattern " + pattern);
  EXPECT_EQ(name->CheckString("tvk01"), "value \"tvk01\" does not match the pattern " + pattern);
  EXPECT_EQ(name->CheckString("xtvk1"), "value \"xtvk1\" does not match the pattern " + pattern);
  // CheckInt on a regex constraint turns the number into text, matches that, and quotes it in the
  // message.
  EXPECT_EQ(name->CheckInt(7), "value \"7\" does not match the pattern " + pattern);

  auto broken = ParameterConstraint::New(StringRegex);
  // Setting an invalid pattern does not throw. Each later check reports the bad pattern in its
  // message instead.
  broken->SetStringRegex("tvk(");
  EXPECT_EQ(broken->CheckString("tvk"),
            "value \"tvk\" cannot be checked: the pattern tvk( is not a valid regular expression");
}

TEST(ParameterConstraintTest, RegexRefusesOverlongValuesWithoutCrashing) {
  auto wol = ParameterConstraint::New(StringRegex);
  wol->SetStringRegex("[pumbagsd]+");
  // 4096 characters is still matched. 200000 characters is refused on length before any matching,
  // and the message gives both the count and the limit.
  EXPECT_EQ(wol->CheckString(std::string(4096, 'p')), std::nullopt);
  EXPECT_EQ(wol->CheckString(std::string(200000, 'p')),
            "value is too long (200000 characters, at most 4096) to match the pattern "
            "[pumbagsd]+");
}

TEST(ParameterConstraintTest, HelpTexts) {
  auto port = PortEnum();
  // EnumText is the comma-separated list of values. FullEnumText puts each value on its own line,
  // indented four spaces, and adds ": description" only when one was given.
  EXPECT_EQ(port->EnumText(), "tp, aui, bnc");
  EXPECT_EQ(port->FullEnumText(), "\n    tp: Select TP (Twisted Pair) as the device port"
                                  "\n    aui: Select AUI (Attachment Unit Interface) as the device "
                                  "port"
                                  "\n    bnc");
  EXPECT_EQ(port->Describe(), "one of: tp, aui, bnc");

  auto range = ParameterConstraint::New(IntRange);
  range->SetIntRange(1, 4094);
  // For an IntRange, both help texts are the bracketed range.
  EXPECT_EQ(range->EnumText(), "[1 - 4094]");
  EXPECT_EQ(range->FullEnumText(), "[1 - 4094]");
  EXPECT_EQ(range->Describe(), "integer in [1 - 4094]");

  auto speed = ParameterConstraint::New(IntEnum);
  speed->AddIntEnum(10);
  speed->AddIntEnum(100);
  // Integer enum values have no descriptions, so each line carries only the value.
  EXPECT_EQ(speed->FullEnumText(), "\n    10\n    100");
  EXPECT_EQ(InterfaceRegex()->Describe(),
            "matches: tvk([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])");
}

TEST(ParameterSpecTest, ExpandsEnumTokensOnce) {
  auto spec = ParameterSpec::New("duplex", String);
  auto constraint = ParameterConstraint::New(StringEnum);
  // This value description itself contains %ENUM%, and it stays unexpanded: substitution runs
  // once, over the parameter description only.
  constraint->AddStringEnum("full", "Not %ENUM% again");
  constraint->AddStringEnum("half");
  spec->SetConstraint(constraint);
  spec->SetDescription("Values: %ENUM%. In full:%FULLENUM%");
  // %ENUM% becomes "full, half", and %FULLENUM% becomes the multi-line list, which begins with its
  // own newline.
  EXPECT_EQ(spec->GetExpandedDescription(),
            "Values: full, half. In full:\n    full: Not %ENUM% again\n    half");

  auto plain = ParameterSpec::New("name", String);
  plain->SetDescription("No values %ENUM%here");
  // Without a constraint the token expands to nothing, and the text closes up around it.
  EXPECT_EQ(plain->GetExpandedDescription(), "No values here");
}

TEST(InputSpecTest, FindsParametersByLongAndShortName) {
  auto spec = InputSpec::New();
  auto nic = ParameterSpec::New("nic-name", String);
  nic->SetShortName("n");
  auto mtu = ParameterSpec::New("mtu", Integer);
  spec->AddParameter(nic);
  spec->AddParameter(mtu);
  EXPECT_EQ(spec->FindParameter("mtu"), mtu);
  // Long names must match whole, so "nic" does not find "nic-name".
  EXPECT_EQ(spec->FindParameter("nic"), nullptr);
  EXPECT_EQ(spec->FindShortParameter("n"), nic);
  // A parameter without a short name is not found by the empty name.
  EXPECT_EQ(spec->FindShortParameter(""), nullptr);
}

TEST(InputTest, AbsentParametersReadAsEmpty) {
  auto input = Input::New();
  // The vector is pre-filled to prove the call clears it when the parameter is absent.
  std::vector<std::string> list = {"left over"};
  input->GetParameterList("uplinks", list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(input->GetParameter("nic-name"), "");
  // Absent values read as defaults: an empty string, 0 and false.
  EXPECT_EQ(input->GetParameterInt("mtu"), 0);
  EXPECT_FALSE(input->GetParameterBool("enabled"));
  EXPECT_FALSE(input->IsFlagSet("use-vswitch"));
  EXPECT_FALSE(input->HasParameter("nic-name"));
}

TEST(InputTest, ReadsOfUndeclaredParametersFailWhileDeclared) {
  // Declared-read checking is switched on or off in the build; when it is off, the test is
  // skipped.
  if (!DeclaredReads::Checked())
    GTEST_SKIP() << "this build does not check parameter reads (OSTRA_CHECKED_READS off)";
  auto spec = InputSpec::New();
  spec->AddParameter(ParameterSpec::New("nic-name", String));
  spec->AddParameter(ParameterSpec::New("uplinks", StringList));
  auto input = Input::New();
  input->SetString("nic-name", "vmnic0");
  input->SetInt("mtu", 9000);
  std::vector<std::string> list;
  {
    // While this guard lives, reads are checked against the parameters declared in spec.
    DeclaredReads reads(*spec);
    EXPECT_EQ(input->GetParameter("nic-name"), "vmnic0");
    // Declared but not given: still the answer of a parameter not given.
    input->GetParameterList("uplinks", list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(input->HasParameter("uplinks"));
    // Given but never declared, read in any way: refused, naming it.
    try {
      input->GetParameterInt("mtu");
      ADD_FAILURE() << "an undeclared parameter was read";
    } catch (const std::logic_error& error) {
      // The error message names the refused parameter in single quotes.
      EXPECT_NE(std::string(error.what()).find("'mtu'"), std::string::npos) << error.what();
    }
    EXPECT_THROW(input->GetParameter("mtu"), std::logic_error);
    // Whether a name was given may be asked of any name: shared checks probe
    // the names of a whole family.
    EXPECT_TRUE(input->HasParameter("mtu"));
    EXPECT_FALSE(input->HasParameter("vlan-id"));
    // Names are compared exactly, so a case change or a near name counts as undeclared, and every
    // typed getter throws for it.
    EXPECT_THROW(input->IsFlagSet("Nic-name"), std::logic_error);
    EXPECT_THROW(input->GetParameterBool("nic"), std::logic_error);
    EXPECT_THROW(input->GetParameterList("uplink", list), std::logic_error);
    {
      // An inner command's declaration holds while it runs, and the outer
      // one again after.
      auto inner = InputSpec::New();
      inner->AddParameter(ParameterSpec::New("mtu", Integer));
      DeclaredReads innerReads(*inner);
      // The inner guard declares only mtu. Until innerReads is destroyed, mtu reads normally and
      // nic-name throws.
      EXPECT_EQ(input->GetParameterInt("mtu"), 9000);
      EXPECT_THROW(input->GetParameter("nic-name"), std::logic_error);
    }
    // Once the inner guard ends, the outer declaration is in force again and mtu is refused.
    EXPECT_THROW(input->GetParameterInt("mtu"), std::logic_error);
  }
  // Outside any command, the host reads whatever it needs.
  EXPECT_EQ(input->GetParameterInt("mtu"), 9000);
}

TEST(InputTest, PresentParametersKeepValueAndTypedText) {
  auto input = Input::New();
  input->SetString("nic-name", "vmnic0");
  // The third argument is the text as typed. GetParameter returns that text instead of a formatted
  // number.
  input->SetInt("mtu", 9000, "+9000");
  // Without typed text, the text form is the decimal value, "12".
  input->SetInt("vlan-id", 12);
  input->SetBool("enabled", true, "YES");
  // false is still a present value, so HasParameter is true and the text reads "false".
  input->SetBool("peer-dns", false);
  input->SetFlag("use-vswitch");
  input->AddListValue("uplinks", "vmnic0");
  input->AddListValue("uplinks", "vmnic1");

  EXPECT_EQ(input->GetParameter("nic-name"), "vmnic0");
  EXPECT_EQ(input->GetParameterInt("mtu"), 9000);
  EXPECT_EQ(input->GetParameter("mtu"), "+9000");
  EXPECT_EQ(input->GetParameter("vlan-id"), "12");
  EXPECT_TRUE(input->GetParameterBool("enabled"));
  EXPECT_EQ(input->GetParameter("enabled"), "YES");
  EXPECT_EQ(input->GetParameter("peer-dns"), "false");
  EXPECT_TRUE(input->HasParameter("peer-dns"));
  EXPECT_TRUE(input->IsFlagSet("use-vswitch"));
  // The vector is pre-filled to show that GetParameterList replaces its contents rather than
  // appending.
  std::vector<std::string> list = {"left over"};
  input->GetParameterList("uplinks", list);
  EXPECT_EQ(list, (std::vector<std::string>{"vmnic0", "vmnic1"}));

  // A later value replaces the earlier one entirely.
  input->SetString("mtu", "1500");
  EXPECT_EQ(input->GetParameter("mtu"), "1500");
  // After "mtu" is replaced by a string, GetParameterInt no longer finds an integer and reads 0.
  EXPECT_EQ(input->GetParameterInt("mtu"), 0);
}
