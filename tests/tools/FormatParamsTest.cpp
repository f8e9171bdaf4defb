//===- FormatParamsTest.cpp - The user's formatter parameters, checked ----===//
//
// A formatter ignores what it does not know, so CheckFormatParams is what
// stands between a mistyped field name and a listing that prints less and
// succeeds. The commands below have a structure result with a nested
// structure, a list of structures, a list without a declared element and a
// boolean; a second command of the tree has a structure of its own, which
// parameters in front of a batch may name.
//
//===----------------------------------------------------------------------===//
#include "FormatParams.h"

#include "Fabrik/AutoCli.h"
#include "Fabrik/MetaObj.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Fabrik;
using Params = std::vector<std::pair<std::string, std::string>>;

/// A command whose result template is \p root; it is never run.
class Shaped : public AutoCli::Command {
public:
  explicit Shaped(MetaObj::MetaObjectPtr root) : root_(std::move(root)) {}

protected:
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    return CallSpec::InputSpec::New();
  }
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(root_);
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>&,
                       const std::shared_ptr<CallSpec::Output>&) override {}

private:
  MetaObj::MetaObjectPtr root_; ///< The result template.
};

std::shared_ptr<MetaObj::MetaStruct> Nic() {
  auto link = MetaObj::MetaStruct::New("LinkInfo");
  link->SetField("Speed", MetaObj::MetaInt::New());
  link->SetField("Duplex", MetaObj::MetaString::New());
  auto nic = MetaObj::MetaStruct::New("Nic");
  nic->SetField("Name", MetaObj::MetaString::New());
  nic->SetField("MTU", MetaObj::MetaInt::New());
  nic->SetField("Link", link);
  return nic;
}

class FormatParamsTest : public ::testing::Test {
protected:
  FormatParamsTest() {
    auto route = MetaObj::MetaStruct::New("Route");
    route->SetField("Gateway", MetaObj::MetaString::New());
    auto ns = AutoCli::Namespace::New();
    ns->RegisterNamespaceNode(nic_, "get");
    ns->RegisterNamespaceNode(nics_, "list");
    ns->RegisterNamespaceNode(std::make_shared<Shaped>(route), "route");
    ns->RegisterNamespaceNode(flag_, "set");
    ns->RegisterNamespaceNode(loose_, "loose");
    tree_->RegisterNamespaceNode(ns, "nic");
  }

  std::string Check(AutoCli::CommandSpec& command, const Params& params) {
    return Ostra::CheckFormatParams(command, tree_, params);
  }

  AutoCli::NamespaceNodePtr tree_ = AutoCli::Namespace::New();
  std::shared_ptr<Shaped> nic_ = std::make_shared<Shaped>(Nic());
  std::shared_ptr<Shaped> nics_ =
      std::make_shared<Shaped>(MetaObj::MetaList::New(MetaObj::Struct, Nic()));
  std::shared_ptr<Shaped> flag_ = std::make_shared<Shaped>(MetaObj::MetaBool::New());
  std::shared_ptr<Shaped> loose_ =
      std::make_shared<Shaped>(MetaObj::MetaList::New(MetaObj::Struct));
};

const std::string kKnown = "(known: fields, fields:S, table-columns, table-columns:S, header:S, "
                           "units:S.F, show-header, wrap-last)";
const std::string kNicFields = "(its fields: Name, MTU, Link)";

TEST_F(FormatParamsTest, FieldsAreCheckedAgainstTheStructureTheyName) {
  const std::vector<std::pair<Params, std::string>> cases = {
      {{}, ""},
      {{{"fields", "Name,MTU"}}, ""},
      {{{"fields", " Name ,\tMTU "}}, ""},
      {{{"table-columns", "Link"}}, ""},
      {{{"fields:LinkInfo", "Speed"}}, ""},
      {{{"fields:Nic", "MTU"}, {"header:LinkInfo", "Link"}}, ""},
      // Field names are matched exactly, case included.
      {{{"fields", "Name,Mtu"}},
       "--format-param fields=Name,Mtu: \"Mtu\" is not a field of Nic " + kNicFields},
      {{{"table-columns", "Speed"}},
       "--format-param table-columns=Speed: \"Speed\" is not a field of Nic " + kNicFields},
      {{{"fields:LinkInfo", "MTU"}},
       "--format-param fields:LinkInfo=MTU: \"MTU\" is not a field of LinkInfo (its fields: "
       "Speed, Duplex)"},
      // An empty name would print a blank column, or none.
      {{{"fields", ",Name"}},
       "--format-param fields=,Name: an empty field name (the names are separated by commas)"},
      {{{"fields", "Name,"}},
       "--format-param fields=Name,: an empty field name (the names are separated by commas)"},
      {{{"fields", " "}},
       "--format-param fields= : an empty field name (the names are separated by commas)"},
      {{{"fields", ""}},
       "--format-param fields=: an empty field name (the names are separated by commas)"},
      // The first refusal is the one reported.
      {{{"fields", "Name"}, {"fields", "X"}, {"fields", "Y"}},
       "--format-param fields=X: \"X\" is not a field of Nic " + kNicFields},
  };
  for (const auto& [params, problem] : cases) {
    SCOPED_TRACE(::testing::PrintToString(params));
    EXPECT_EQ(Check(*nic_, params), problem);
    // A list of the same structures is checked the same way.
    EXPECT_EQ(Check(*nics_, params), problem);
  }
}

TEST_F(FormatParamsTest, StructureNamesComeFromTheResultOrTheTree) {
  const std::vector<std::pair<Params, std::string>> cases = {
      // Another command's structure: meant for other lines of a batch.
      {{{"fields:Route", "Gateway"}}, ""},
      {{{"fields:Route", "Anything"}}, ""},
      {{{"header:Route", "R"}}, ""},
      {{{"fields:Bogus", "Name"}},
       "--format-param fields:Bogus=Name: the result of this command has no structure "
       "\"Bogus\" (its structures: LinkInfo, Nic)"},
      {{{"fields:", "Name"}},
       "--format-param fields:=Name: the result of this command has no structure \"\" (its "
       "structures: LinkInfo, Nic)"},
      {{{"header:nic", "N"}},
       "--format-param header:nic=N: the result of this command has no structure \"nic\" (its "
       "structures: LinkInfo, Nic)"},
      {{{"header", "N"}}, "formatter parameter \"header\" names no structure " + kKnown},
      {{{"units", "Kbps"}}, "formatter parameter \"units\" names no structure " + kKnown},
      {{{"units:LinkInfo.Speed", "Mbps"}}, ""},
      {{{"units:Nic", "bytes"}}, "formatter parameter \"units:Nic\" names no field (units:S.F)"},
      {{{"units:Nic.Speed", "Mbps"}},
       "--format-param units:Nic.Speed=Mbps: \"Speed\" is not a field of Nic " + kNicFields},
      {{{"units:Wire.Speed", "Mbps"}},
       "--format-param units:Wire.Speed=Mbps: the result of this command has no structure "
       "\"Wire\" (its structures: LinkInfo, Nic)"},
  };
  for (const auto& [params, problem] : cases) {
    SCOPED_TRACE(::testing::PrintToString(params));
    EXPECT_EQ(Check(*nic_, params), problem);
  }
}

TEST_F(FormatParamsTest, KeysAndSwitches) {
  const std::string notBoolean = "is not a boolean (true/false, yes/no, on/off, 1/0)";
  const std::vector<std::pair<Params, std::string>> cases = {
      {{{"show-header", "false"}}, ""},
      {{{"show-header", "Off"}}, ""},
      {{{"wrap-last", "1"}}, ""},
      {{{"show-header", "maybe"}}, "--format-param show-header=maybe: \"maybe\" " + notBoolean},
      {{{"wrap-last", ""}}, "--format-param wrap-last=: \"\" " + notBoolean},
      // A switch takes no structure.
      {{{"show-header:Nic", "true"}}, "unknown formatter parameter \"show-header:Nic\" " + kKnown},
      {{{"colour", "red"}}, "unknown formatter parameter \"colour\" " + kKnown},
      {{{"Fields", "Name"}}, "unknown formatter parameter \"Fields\" " + kKnown},
      {{{"field", "Name"}}, "unknown formatter parameter \"field\" " + kKnown},
  };
  for (const auto& [params, problem] : cases) {
    SCOPED_TRACE(::testing::PrintToString(params));
    EXPECT_EQ(Check(*nic_, params), problem);
  }
}

TEST_F(FormatParamsTest, ResultsWithoutDeclaredStructuresLetSelectionsThrough) {
  // The parameters in front of --batch apply to every line, booleans too;
  // what is wrong whatever the result is still refused.
  for (auto* command : {flag_.get(), loose_.get()}) {
    EXPECT_EQ(Check(*command, {{"fields", "Name,Anything"}}), "");
    EXPECT_EQ(Check(*command, {{"fields:Nic", "Nothing"}}), "");
    EXPECT_EQ(Check(*command, {{"units:Nic", "x"}}), "");
    EXPECT_EQ(Check(*command, {{"fields", "a,,b"}}),
              "--format-param fields=a,,b: an empty field name (the names are separated by "
              "commas)");
    EXPECT_EQ(Check(*command, {{"header", "x"}}),
              "formatter parameter \"header\" names no structure " + kKnown);
    EXPECT_EQ(Check(*command, {{"show-header", "x"}}),
              "--format-param show-header=x: \"x\" is not a boolean (true/false, yes/no, on/off, "
              "1/0)");
  }
}

TEST_F(FormatParamsTest, EchoedTextIsCut) {
  const std::string name(100, 'N');
  const std::string cut = std::string(64, 'N') + "\xe2\x80\xa6 (100 bytes)";
  EXPECT_EQ(Check(*nic_, {{"fields", name}}), "--format-param fields=" + std::string(57, 'N') +
                                                  "\xe2\x80\xa6 (107 bytes): \"" + cut +
                                                  "\" is not a field of Nic " + kNicFields);
  EXPECT_EQ(Check(*nic_, {{name, "x"}}), "unknown formatter parameter \"" + cut + "\" " + kKnown);
}

} // namespace
