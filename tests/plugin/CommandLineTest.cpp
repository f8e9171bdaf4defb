//===- CommandLineTest.cpp - What the command host tells a user -----------===//
#include "../support/ScratchHost.h"
#include "Host.h"

#include "Fabrik/AutoCli.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Fabrik;

/// A command that takes "-n NAME" and whose result is a boolean.
class Switcher : public Fabrik::AutoCli::Command {
protected:
  // The one string parameter gives the "probe" runs something to parse; the test's run lambda
  // appends "-n x" only when the command word is "probe".
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    auto spec = CallSpec::InputSpec::New();
    auto name = CallSpec::ParameterSpec::New("nic-name", CallSpec::String);
    name->SetShortName("n");
    spec->AddParameter(name);
    return spec;
  }
  // A bare boolean result declares no structures and no fields, so this command's result offers
  // nothing for a formatter parameter to be checked against.
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(MetaObj::MetaBool::New());
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>&,
                       const std::shared_ptr<CallSpec::Output>& output) override {
    output->SetRootObject(MetaObj::MetaBool::New(true));
  }
};

/// A command whose result is a list of "Nic" structures, each with a nested
/// "Driver" structure.
class Lister : public Fabrik::AutoCli::Command {
protected:
  // Takes no parameters, so a "list" run carries only the global option that comes before the
  // command word.
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    return CallSpec::InputSpec::New();
  }
  // The expected error messages name Nic's fields as "Name, MTU, Driver", the order they are set
  // here, and Driver's only field as "Version".
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto driver = MetaObj::MetaStruct::New("Driver");
    driver->SetField("Version", MetaObj::MetaString::New());
    auto nic = MetaObj::MetaStruct::New("Nic");
    nic->SetField("Name", MetaObj::MetaString::New());
    nic->SetField("MTU", MetaObj::MetaInt::New());
    nic->SetField("Driver", driver);
    auto spec = CallSpec::OutputSpec::New();
    // The declared root is a list whose element is the Nic structure, so an unqualified "fields="
    // is checked against Nic, as the "Bogus is not a field of Nic" case expects.
    spec->SetRootObject(MetaObj::MetaList::New(MetaObj::Struct, nic));
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>&,
                       const std::shared_ptr<CallSpec::Output>& output) override {
    // The row sets no Driver, yet "fields:Driver=Version" is accepted, so the check runs against
    // the declared output spec and not the values produced.
    auto row = MetaObj::MetaStruct::New("Nic");
    row->SetField("Name", "vmnic0");
    row->SetField("MTU", 1500L);
    auto list = MetaObj::MetaList::New(MetaObj::Struct);
    list->Add(row);
    output->SetRootObject(list);
  }
};

/// A command whose result is one "Switch" structure.
class Other : public Lister {
protected:
  // Only the declared result changes, to a lone Switch structure; the empty input and the Nic-list
  // execution come from Lister.
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto vswitch = MetaObj::MetaStruct::New("Switch");
    vswitch->SetField("Name", MetaObj::MetaString::New());
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(vswitch);
    return spec;
  }
};

// A good parameter must give status 0 with nothing on err; a bad one gives status 2 and one exact
// "Error: ..." line.
TEST(HostTest, FormatterParametersMustNameWhatTheResultHolds) {
  // The scratch host is held for the whole test body, so it stays in place for every run below.
  TestSupport::ScratchHost host("command-line-test", "{}");
  auto root = AutoCli::Namespace::New();
  root->RegisterNamespaceNode(std::make_shared<Lister>(), "list");
  root->RegisterNamespaceNode(std::make_shared<Switcher>(), "probe");
  // "other" is registered on root only after the tree is built, and the test still expects its run
  // to succeed.
  Ostra::CommandTree tree(root);
  // The global option always comes before the command word, and err is cleared first so each check
  // sees only its own run; out is thrown away.
  auto run = [&](const std::string& param, std::string& err, const char* command = "list") {
    std::string out;
    err.clear();
    std::vector<std::string> args = {"--format-param", param, command};
    if (std::string(command) == "probe")
      args.insert(args.end(), {"-n", "x"});
    return Ostra::RunCommandLine(tree, args, out, err);
  };
  std::string err;
  // These cover each key form: plain "fields" with a space after the comma, "fields:S" for the
  // nested Driver, "header:S", "units:S.F" as structure dot field, and a boolean "off".
  for (const char* good : {"fields=Name, MTU", "fields:Driver=Version", "table-columns=MTU",
                           "header:Nic=%Name%", "units:Nic.MTU=bytes", "show-header=off"}) {
    EXPECT_EQ(run(good, err), 0) << good;
    EXPECT_EQ(err, "") << good;
  }
  // Each message repeats "--format-param" and the whole parameter, except the unknown key
  // "colour", whose message instead lists the known keys with their S and S.F placeholders.
  const std::pair<const char*, const char*> bad[] = {
      {"fields=Name,Bogus",
       "--format-param fields=Name,Bogus: \"Bogus\" is not a field of Nic (its fields: Name, MTU, "
       "Driver)"},
      {"fields:Driver=Name",
       "--format-param fields:Driver=Name: \"Name\" is not a field of Driver (its fields: "
       "Version)"},
      {"header:Drivers=x", "--format-param header:Drivers=x: the result of this command has no "
                           "structure \"Drivers\" (its structures: Driver, Nic)"},
      {"units:Nic.Speed=Mbps", "--format-param units:Nic.Speed=Mbps: \"Speed\" is not a field of "
                               "Nic (its fields: Name, MTU, Driver)"},
      {"colour=red", "unknown formatter parameter \"colour\" (known: fields, fields:S, "
                     "table-columns, table-columns:S, header:S, units:S.F, show-header, "
                     "wrap-last)"},
      {"wrap-last=maybe",
       "--format-param wrap-last=maybe: \"maybe\" is not a boolean (true/false, yes/no, on/off, "
       "1/0)"},
  };
  // The whole of err is compared, so the message must be "Error: " plus the text plus one newline
  // and nothing more.
  for (const auto& [param, message] : bad) {
    EXPECT_EQ(run(param, err), 2) << param;
    EXPECT_EQ(err, "Error: " + std::string(message) + "\n");
  }
  // A boolean result has nothing to select, as in a batch whose global
  // options name the fields of its listings.
  EXPECT_EQ(run("fields=Name", err, "probe"), 0);
  // A Nic-qualified key is not checked on probe, whose boolean result holds no Nic to test it
  // against.
  EXPECT_EQ(run("units:Nic.MTU=bytes", err, "probe"), 0);
  // The structure of another command's result is for that command's lines.
  root->RegisterNamespaceNode(std::make_shared<Other>(), "other");
  // Other's declared result holds only Switch, yet a Nic-qualified key is accepted when "other" is
  // the command.
  EXPECT_EQ(run("fields:Nic=Name", err, "other"), 0);
  // On "list", whose result does hold Nic, the same qualified key with an unknown field is still
  // refused.
  EXPECT_EQ(run("fields:Nic=Bogus", err), 2);
  // An unknown key is refused even where the result has nothing to select, so the key's name is
  // checked apart from any structure.
  EXPECT_EQ(run("colour=red", err, "probe"), 2);
}

// An empty namespace is enough here, since root help lists the global options without any command
// registered.
TEST(HostTest, RootHelpListsEveryGlobalOption) {
  Ostra::CommandTree tree(AutoCli::Namespace::New());
  std::string out, err;
  // ASSERT stops the test here, so the option checks never search the text of a failed run.
  ASSERT_EQ(Ostra::RunCommandLine(tree, {"--help"}, out, err), 0);
  for (const char* option :
       {"--formatter NAME", "--format-param KEY=VALUE", "--host HOST", "--batch FILE",
        "--keep-going", "--lock-timeout MS", "--atomic", "-h, --help", "--version", "--reference",
        "--man", "--complete WORD...", "--dry-run", "--may-exist", "--if-exists", "-q, --quiet"})
    EXPECT_NE(out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
}

// Where each global option may be given comes from its row alone: a line of
// a batch refuses every option that is not for any line, with the message of
// its kind, and a single command refuses only those of the whole run.
TEST(HostTest, GlobalOptionsAreTakenWhereTheirRowSays) {
  // No commands exist; every run ends in "--help", so an option that is accepted leads to a help
  // run with status 0.
  Ostra::CommandTree tree(AutoCli::Namespace::New());
  const std::map<std::string, std::string> samples = {{"--formatter", "json"},
                                                      {"--format-param", "fields=Name"},
                                                      {"--host", "other.db"},
                                                      {"--lock-timeout", "5"},
                                                      {"--batch", "lines.txt"}};
  const std::string wholeRun = "options of a whole ostracli run, not of one command";
  for (const Ostra::GlobalOption& option : Ostra::GlobalOptionTable()) {
    std::vector<std::string> args{option.name};
    // A row that ends the options gets no sample value, so "--help" follows its name directly.
    if (option.value && !option.endsOptions) {
      ASSERT_TRUE(samples.count(option.name)) << "no sample value for " << option.name;
      args.push_back(samples.at(option.name));
    }
    args.push_back("--help");
    // inBatch makes each run behave as one line of a batch.
    Ostra::RunMode line;
    line.inBatch = true;
    std::string out, err;
    const int status = Ostra::RunCommandLine(tree, args, out, err, line);
    switch (option.reach) {
    case Ostra::Reach::Line:
      EXPECT_EQ(status, 0) << option.name << ": " << err;
      break;
    case Ostra::Reach::Run:
    case Ostra::Reach::RunOrCommand:
      EXPECT_EQ(status, 2) << option.name;
      EXPECT_NE(err.find(wholeRun), std::string::npos) << option.name << ": " << err;
      break;
    case Ostra::Reach::Host:
      EXPECT_EQ(status, 2) << option.name;
      EXPECT_NE(err.find("a line of a batch cannot name another host"), std::string::npos)
          << option.name << ": " << err;
      break;
    }
    // Only options that belong to the whole run are tried again, this time as a single command
    // outside a batch.
    if (option.reach != Ostra::Reach::Run && option.reach != Ostra::Reach::RunOrCommand)
      continue;
    out.clear();
    err.clear();
    // Outside a batch, a Run option must be refused with the whole-run message, while a
    // RunOrCommand option must not be.
    const bool refused =
        Ostra::RunCommandLine(tree, args, out, err) == 2 && err.find(wholeRun) != std::string::npos;
    EXPECT_EQ(refused, option.reach == Ostra::Reach::Run) << option.name << ": " << err;
  }
}

} // namespace
