//===- AutoCliTest.cpp - Command tree, commands and typed values ------------===//
#include "Fabrik/AutoCli.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Fabrik;
using AutoCli::Namespace;
using AutoCli::NamespaceNodePtr;

namespace {

/// A command that records its runs and can be told to throw.
class EchoCommand : public virtual AutoCli::Command {
public:
  // Counts calls so a test can tell whether Execute reached ExecuteInternal, including a run that
  // then throws.
  int runs = 0;         ///< ExecuteInternal calls so far.
  // When true, ExecuteInternal throws std::runtime_error after counting the run, so the output is
  // left without a root object.
  bool fail = false;    ///< Throw from ExecuteInternal.
  // Both spec overrides add to this one counter, so one GetInputSpec and one GetOutputSpec call
  // give 2.
  int specRequests = 0; ///< GetInputSpecInternal/GetOutputSpecInternal calls.

protected:
  // Declares a single String parameter named "text", which ExecuteInternal reads back.
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    ++specRequests;
    auto spec = CallSpec::InputSpec::New();
    spec->AddParameter(CallSpec::ParameterSpec::New("text", CallSpec::String));
    return spec;
  }
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    ++specRequests;
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(MetaObj::MetaString::New());
    return spec;
  }
  // Echoes the "text" parameter into a MetaString root object. The counter rises before the fail
  // check, so a failing run still counts.
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>& input,
                       const std::shared_ptr<CallSpec::Output>& output) override {
    ++runs;
    if (fail)
      throw std::runtime_error("boom");
    output->SetRootObject(MetaObj::MetaString::New(input->GetParameter("text")));
  }
};

/// root -> network -> nic -> {list, get}, network -> ip.
struct Tree {
  // Each node starts detached. The constructor wires them into one tree, so every test begins from
  // the same shape.
  NamespaceNodePtr root = Namespace::New();
  NamespaceNodePtr network = Namespace::New();
  NamespaceNodePtr nic = Namespace::New();
  NamespaceNodePtr ip = Namespace::New();
  std::shared_ptr<EchoCommand> list{new EchoCommand()};
  std::shared_ptr<EchoCommand> get{new EchoCommand()};

  // The registration order (list before get under nic, nic before ip under network) is the order
  // the ordering checks expect. GetPath on get then yields network, nic, get.
  Tree() {
    nic->RegisterNamespaceNode(list, "list");
    nic->RegisterNamespaceNode(get, "get");
    network->RegisterNamespaceNode(nic, "nic");
    // Passes a std::string rather than a literal, covering the other argument form of
    // RegisterNamespaceNode.
    network->RegisterNamespaceNode(ip, std::string("ip"));
    root->RegisterNamespaceNode(network, "network");
  }
};

} // namespace

TEST(NamespaceNodeTest, RegistrationKeepsOrderAndLinksParent) {
  Tree tree;
  // Child names and nodes come back in registration order, not sorted, so "nic" comes before "ip".
  EXPECT_EQ(tree.network->GetNamespaceNodeNames(), (std::vector<std::string>{"nic", "ip"}));
  EXPECT_EQ(tree.network->GetNamespaceNodes(), (std::vector<NamespaceNodePtr>{tree.nic, tree.ip}));
  EXPECT_EQ(tree.get->GetParent(), tree.nic);
  EXPECT_EQ(tree.get->GetName(), "get");
  // GetThis returns the same shared pointer that holds the node.
  EXPECT_EQ(tree.get->GetThis(), tree.get);
  EXPECT_EQ(tree.get->GetPath(), (std::vector<std::string>{"network", "nic", "get"}));
  EXPECT_EQ(tree.get->GetPathString(' '), "network nic get");
  // The root contributes no name, so every path starts at the first registered child below it.
  EXPECT_TRUE(tree.root->GetPath().empty());
  EXPECT_EQ(tree.nic->GetType(), AutoCli::NamespaceKind);
  EXPECT_EQ(tree.get->GetType(), AutoCli::CommandKind);
  // Only a command node is its own dispatcher; a namespace reports none.
  EXPECT_EQ(tree.nic->GetDispatcher(), nullptr);
  EXPECT_EQ(tree.get->GetDispatcher(), tree.get);
}

TEST(NamespaceNodeTest, RegisteringANameAgainReplacesInPlace) {
  Tree tree;
  std::shared_ptr<EchoCommand> replacement{new EchoCommand()};
  // Re-registering "list" keeps its slot at index 0 instead of appending. It detaches the old
  // command, whose parent becomes null, and links the replacement under nic.
  tree.nic->RegisterNamespaceNode(replacement, "list");
  EXPECT_EQ(tree.nic->GetNamespaceNodeNames(), (std::vector<std::string>{"list", "get"}));
  EXPECT_EQ(tree.nic->GetNamespaceNode("list"), replacement);
  EXPECT_EQ(tree.list->GetParent(), nullptr);
  EXPECT_EQ(replacement->GetPathString('/'), "network/nic/list");
}

TEST(NamespaceNodeTest, ChildrenAreFoundByTheirWholeName) {
  Tree tree;
  EXPECT_TRUE(tree.nic->HasNamespaceNode("get"));
  // Lookup is exact and case-sensitive. A prefix, an extension, a case change, the empty name and
  // a trailing space all miss.
  for (const char* near : {"ge", "gett", "Get", "", "list "})
    EXPECT_FALSE(tree.nic->HasNamespaceNode(near)) << near;
  EXPECT_EQ(tree.nic->GetNamespaceNode("lis"), nullptr);
  EXPECT_EQ(tree.ip->GetNamespaceNode("list"), nullptr); // a node without children
}

TEST(NamespaceNodeTest, LastingAndCopiedDescriptionsReplaceEachOther) {
  static const char kLasting[] = "Operations that can be performed on tvknics";
  Tree tree;
  // A fresh node has an empty description.
  EXPECT_EQ(tree.ip->GetDescription(), "");
  tree.ip->SetLastingDescription(kLasting);
  EXPECT_EQ(tree.ip->GetDescription(), kLasting);
  EXPECT_EQ(tree.ip->GetDescription(), kLasting); // read twice, the same
  // Whichever was set last is the description.
  tree.ip->SetDescription(std::string("copied"));
  EXPECT_EQ(tree.ip->GetDescription(), "copied");
  tree.ip->SetLastingDescription(kLasting);
  EXPECT_EQ(tree.ip->GetDescription(), kLasting);
  // Setting a lasting text and then a copied one leaves the copied one in effect. The final empty
  // lasting text brings the description back to "".
  tree.ip->SetLastingDescription("other");
  tree.ip->SetDescription("copied again");
  EXPECT_EQ(tree.ip->GetDescription(), "copied again");
  tree.ip->SetLastingDescription("");
  EXPECT_EQ(tree.ip->GetDescription(), "");
}

TEST(NamespaceNodeTest, RefusesCyclesAndEmptyRegistrations) {
  Tree tree;
  // Registering an ancestor (network) or the node itself under nic would close a cycle, so both
  // throw. A null node and an empty name throw too.
  EXPECT_THROW(tree.nic->RegisterNamespaceNode(tree.network, "loop"), std::invalid_argument);
  EXPECT_THROW(tree.nic->RegisterNamespaceNode(tree.nic, "self"), std::invalid_argument);
  EXPECT_THROW(tree.nic->RegisterNamespaceNode(nullptr, "none"), std::invalid_argument);
  EXPECT_THROW(tree.nic->RegisterNamespaceNode(Namespace::New(), ""), std::invalid_argument);
  // None of the refused registrations changed nic's children or their order.
  EXPECT_EQ(tree.nic->GetNamespaceNodeNames(), (std::vector<std::string>{"list", "get"}));
}

TEST(NamespaceNodeTest, ResolvesAsFarAsWordsMatch) {
  Tree tree;
  // Starts at 99 so the check proves ResolveNode overwrites the count rather than leaving it
  // untouched.
  std::size_t consumed = 99;
  // Resolution walks child by child and stops at the first word that is not a child. "extra" has
  // no match under the get command, so the walk stops after 3 words and returns get.
  EXPECT_EQ(tree.root->ResolveNode({"network", "nic", "get", "extra"}, consumed), tree.get);
  EXPECT_EQ(consumed, 3u);
  // "Nic" differs in case, so the walk stops at network with one word used.
  EXPECT_EQ(tree.root->ResolveNode({"network", "Nic", "get"}, consumed), tree.network);
  EXPECT_EQ(consumed, 1u);
  // An empty word list resolves to the starting node itself, with no words used.
  EXPECT_EQ(tree.root->ResolveNode({}, consumed), tree.root);
  EXPECT_EQ(consumed, 0u);
}

TEST(NamespaceNodeTest, SubNamespaceCreatesOnceAndRefusesCommands) {
  Tree tree;
  // SubNamespace creates the child on the first call and returns that same node on the next call.
  NamespaceNodePtr vswitch = tree.network->SubNamespace("vswitch");
  EXPECT_EQ(tree.network->SubNamespace("vswitch"), vswitch);
  EXPECT_EQ(vswitch->GetPathString(' '), "network vswitch");
  // Asking for a sub-namespace under a name that a command holds throws instead of replacing the
  // command.
  EXPECT_THROW(tree.nic->SubNamespace("get"), std::invalid_argument);
}

TEST(CommandTest, DefaultOutputParameterReplacesInPlace) {
  // The command is used on its own, outside any tree; setting output defaults needs no parent.
  EchoCommand command;
  command.SetDefaultOutputFormatter("simple");
  // The later formatter name replaces the earlier one.
  command.SetDefaultOutputFormatter("table");
  command.SetDefaultOutputParameter("header:Nic", "%Name%");
  command.SetDefaultOutputParameter("fields:Nic", "Name");
  // Setting "header:Nic" again keeps its first position and takes the new value, so the order
  // stays header, then fields.
  command.SetDefaultOutputParameter("header:Nic", "<NONE>");
  EXPECT_EQ(command.GetDefaultOutputFormatter(), "table");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(command.GetDefaultOutputParameters(),
            (Pairs{{"header:Nic", "<NONE>"}, {"fields:Nic", "Name"}}));
}

TEST(CommandTest, SpecsAndExecutionReachTheCommand) {
  Tree tree;
  // Each public spec getter reaches its Internal override once, which is why specRequests is 2
  // afterwards.
  EXPECT_EQ(tree.get->GetInputSpec()->GetParameters().at(0)->GetName(), "text");
  EXPECT_EQ(tree.get->GetOutputSpec()->GetRootObject()->GetType(), MetaObj::String);
  EXPECT_EQ(tree.get->specRequests, 2);

  auto input = CallSpec::Input::New();
  input->SetString("text", "hello");
  auto output = CallSpec::Output::New();
  // Execute forwards to ExecuteInternal, which copies "hello" into the output root.
  tree.get->Execute(input, output);
  ASSERT_NE(output->GetRootObject(), nullptr);
  EXPECT_EQ(static_cast<MetaObj::MetaString&>(*output->GetRootObject()).GetValue(), "hello");

  tree.get->fail = true;
  // The exception from ExecuteInternal passes through Execute as std::runtime_error. runs is 2
  // because the failing run was counted too.
  EXPECT_THROW(tree.get->Execute(input, CallSpec::Output::New()), std::runtime_error);
  EXPECT_EQ(tree.get->runs, 2);
}

TEST(MetaObjTest, SetFieldReplacesInPlaceAndCloneIsDeep) {
  auto nic = MetaObj::MetaStruct::New("Nic");
  nic->SetField("Name", MetaObj::MetaString::New());
  nic->SetField("MTU", MetaObj::MetaInt::New());
  // Setting "Name" again, now from a plain string, keeps it at index 0, so the field count stays
  // 3.
  nic->SetField("Name", "vmnic0");
  nic->SetField("Uplinks", std::vector<std::string>{"a"});
  ASSERT_EQ(nic->GetFieldCount(), 3u);
  EXPECT_EQ(nic->GetFieldName(0), "Name");
  // A field given a value is shown; MTU, created without a value, is not.
  EXPECT_TRUE(nic->GetFieldValue(0).IsShown());
  EXPECT_FALSE(nic->GetField("MTU")->IsShown());
  // An unknown field name yields null rather than throwing.
  EXPECT_EQ(nic->GetField("Missing"), nullptr);

  // Clone is deep: changing the copy's Name and appending to its Uplinks list leaves the original
  // with "vmnic0" and a single uplink.
  auto copy = std::static_pointer_cast<MetaObj::MetaStruct>(nic->Clone());
  copy->SetField("Name", "vmnic1");
  std::static_pointer_cast<MetaObj::MetaList>(copy->GetField("Uplinks")->GetObject())->Add("b");
  EXPECT_EQ(nic->GetField("Name")->GetString(), "vmnic0");
  EXPECT_EQ(nic->GetField("Uplinks")->AsList().GetCount(), 1u);
}
