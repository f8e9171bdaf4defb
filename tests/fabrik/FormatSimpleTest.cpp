//===- FormatSimpleTest.cpp - The "simple" formatter and the formatter table ===//
#include "FormatTestSupport.h"

using namespace FormatTest;

TEST(FormatterTableTest, KnowsItsNamesOnly) {
  // The table lists six names in a fixed order, and each name makes a formatter.
  EXPECT_EQ(Fabrik::Format::FormatterNames(),
            (std::vector<std::string>{"simple", "table", "json", "xml", "csv", "keyvalue"}));
  for (const std::string& name : Fabrik::Format::FormatterNames())
    EXPECT_NE(Fabrik::Format::MakeFormatter(name), nullptr) << name;
  // Names must match exactly: a capitalised name or an extended name yields null.
  EXPECT_EQ(Fabrik::Format::MakeFormatter("Simple"), nullptr);
  EXPECT_EQ(Fabrik::Format::MakeFormatter("xml-ish"), nullptr);
  // The four structured output names count as machine formats; simple and table do not.
  for (const char* name : {"json", "xml", "csv", "keyvalue"})
    EXPECT_TRUE(Fabrik::Format::MakeFormatter(name)->IsMachineFormat()) << name;
  EXPECT_FALSE(Fabrik::Format::MakeFormatter("simple")->IsMachineFormat());
  EXPECT_FALSE(Fabrik::Format::MakeFormatter("table")->IsMachineFormat());
}

TEST(FormatParametersTest, LaterSetReplacesInPlace) {
  Parameters params;
  params.Set("fields:Nic", "Name");
  params.Set("wrap-last", "true");
  // The second "fields:Nic" replaces the first in place, so it stays ahead of "wrap-last".
  params.Set("fields:Nic", "MTU");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(params.All(), (Pairs{{"fields:Nic", "MTU"}, {"wrap-last", "true"}}));
  ASSERT_NE(params.Find("wrap-last"), nullptr);
  EXPECT_EQ(*params.Find("wrap-last"), "true");
  // Find matches whole keys, so "fields" does not find "fields:Nic".
  EXPECT_EQ(params.Find("fields"), nullptr);
}

TEST(SimpleFormatTest, ScalarsAndStringLists) {
  EXPECT_EQ(Render("simple", MetaBool::New(true)), "true\n");
  EXPECT_EQ(Render("simple", MetaBool::New(false)), "false\n");
  EXPECT_EQ(Render("simple", MetaInt::New(-42)), "-42\n");
  EXPECT_EQ(Render("simple", MetaString::New("up")), "up\n");
  // An empty string renders nothing, not even a blank line; the same holds for a null root and an
  // empty list.
  EXPECT_EQ(Render("simple", MetaString::New()), "");
  EXPECT_EQ(Render("simple", nullptr), "");

  auto list = MetaList::New(String);
  EXPECT_EQ(Render("simple", list), "");
  list->AddAll(std::vector<std::string>{"search.example", "lab.example"});
  // In simple mode, a string list is written one item per line.
  EXPECT_EQ(Render("simple", list), "search.example\nlab.example\n");
}

TEST(SimpleFormatTest, StoredTextCannotForgeLinesOrReachTheTerminal) {
  auto value = MetaStruct::New("PortGroup");
  // A newline inside the value is written as \n, so it cannot start a forged field line.
  value->SetField("Name", "pg\n   Uplinks: vmnic9");
  value->SetField("Comment", "\x1b]0;owned\x07 tab\there \xC2\x9B"
                             "2J caf\xC3\xA9");
  // A byte that is not UTF-8, an 8-bit CSI among them, is escaped as well.
  value->SetField("Raw", "a\x9B"
                         "2J\xC3 \xFF");
  EXPECT_EQ(Render("simple", value),
            "Name: pg\\n   Uplinks: vmnic9\n"
            "Comment: \\x1b]0;owned\\x07 tab\\there \\u009b2J caf\xC3\xA9\n"
            "Raw: a\\x9b2J\\xc3 \\xff\n");
}

// DEL and the first and last C1 control characters are escaped by every
// formatter that escapes controls; U+00A0, just past C1, is text.
TEST(SimpleFormatTest, DelAndBothEdgesOfC1AreEscapedByEveryFormatter) {
  auto value = MetaStruct::New("Port");
  value->SetField("Name", "a\x7F"
                          "b\xC2\x80"
                          "c\xC2\x9F"
                          "d\xC2\xA0"
                          "e\x1F"
                          "f");
  const std::string escaped = "a\\x7fb\\u0080c\\u009fd\xC2\xA0"
                              "e\\x1ff";
  EXPECT_EQ(Render("simple", value), "Name: " + escaped + "\n");
  const std::string table = Render("table", value);
  EXPECT_NE(table.find(escaped), std::string::npos) << table;
  auto list = MetaList::New(Struct);
  list->Add(value);
  const std::string rows = Render("table", list);
  // A one-row table is a header line, a dash rule and the row. The rule is as wide as the widest
  // cell after escaping, counting U+00A0 as one column: 27 here, and 6 for the DEL-only text
  // below.
  EXPECT_EQ(rows, "Name\n" + std::string(27, '-') + "\n" + escaped + "\n");
  for (const std::string& text : {Render("simple", value), table, rows}) {
    EXPECT_EQ(text.find('\x7F'), std::string::npos) << "raw DEL in " << text;
    EXPECT_EQ(text.find("\xC2\x80"), std::string::npos) << "raw U+0080 in " << text;
    EXPECT_EQ(text.find("\xC2\x9F"), std::string::npos) << "raw U+009F in " << text;
  }
  // DEL alone: a text with no other control must not pass as clean.
  auto del = MetaStruct::New("Port");
  del->SetField("Name", "a\x7F"
                        "b");
  // A text whose only control is DEL must still be escaped.
  EXPECT_EQ(Render("simple", del), "Name: a\\x7fb\n");
  auto dels = MetaList::New(Struct);
  dels->Add(del);
  EXPECT_EQ(Render("table", dels), "Name\n------\na\\x7fb\n");
  const std::string json = Render("json", value);
  EXPECT_NE(json.find("b\\u0080c\\u009fd\xC2\xA0"
                      "e\\u001ff"),
            std::string::npos)
      << json;
  const std::string xml = Render("xml", value);
  // xml writes the C1 characters as decimal character references.
  EXPECT_NE(xml.find("&#128;c&#159;d\xC2\xA0"), std::string::npos) << xml;
}

TEST(SimpleFormatTest, StructureWithNestedValuesUnitsAndUnsetFields) {
  auto value = Switch("vSwitch0", 1500, {"vmnic0", "vmnic1"}, {});
  // Notes is set to an empty string, so it appears as a bare "Notes:" label.
  value->SetField("Notes", "");
  // A unit follows its value after a space and is keyed by struct kind and field name; a unit for
  // a kind absent from the value is ignored. String lists are joined with ", ", nested structs are
  // indented three spaces, and an empty Ports list prints only its label.
  EXPECT_EQ(Render("simple", value,
                   {{"units:VirtualSwitch.MTU", "bytes"},
                    {"units:Policy.Peak", "Kbps"},
                    {"units:Unused.MTU", "ignored"}}),
            "Name: vSwitch0\n"
            "MTU: 1500 bytes\n"
            "Uplinks: vmnic0, vmnic1\n"
            "Policy:\n"
            "   Enabled: true\n"
            "   Peak: 100 Kbps\n"
            "Ports:\n"
            "Notes:\n");
}

TEST(SimpleFormatTest, ListOfStructuresWithHeaders) {
  // %Name% and %MTU% are replaced by field values, while a lone % and the unknown %Missing% stay
  // as written. Blocks led by a header are indented three spaces, "<NONE>" suppresses the Port
  // headers, and a blank line separates both switches and ports.
  EXPECT_EQ(Render("simple", TwoSwitches(),
                   {{"header:VirtualSwitch", "Switch %Name% (MTU %MTU%, 100% %Missing%)"},
                    {"fields:VirtualSwitch", "Name, Ports"},
                    {"header:Port", "<NONE>"}}),
            "Switch vSwitch0 (MTU 1500, 100% %Missing%)\n"
            "   Name: vSwitch0\n"
            "   Ports:\n"
            "      Port ID: 1\n"
            "      In Use: true\n"
            "\n"
            "      Port ID: 2\n"
            "      In Use: false\n"
            "\n"
            "Switch vSwitch1 (MTU 9000, 100% %Missing%)\n"
            "   Name: vSwitch1\n"
            "   Ports:\n");

  // Without a header the blocks stay at the left margin.
  EXPECT_EQ(Render("simple", TwoSwitches(), {{"fields:VirtualSwitch", "Name"}}),
            "Name: vSwitch0\n\nName: vSwitch1\n");
}

TEST(SimpleFormatTest, FieldSelectionAndOrder) {
  // The user's "fields" wins over "fields:S" at the root, in its own order.
  EXPECT_EQ(Render("simple", TwoSwitches(),
                   {{"fields:VirtualSwitch", "Name"}, {"fields", " MTU ,Bogus,Name"}}),
            "MTU: 1500\nName: vSwitch0\n\nMTU: 9000\nName: vSwitch1\n");

  // Below the root, "fields:S" applies, then "table-columns:S".
  auto one = Switch("vSwitch0", 1500, {}, {1, 2});
  // "fields" applies at the root, so only Ports is shown; inside it, "fields:Port" selects and
  // orders the Port fields.
  EXPECT_EQ(Render("simple", one, {{"fields", "Ports"}, {"fields:Port", "In Use,Port ID"}}),
            "Ports:\n"
            "   In Use: true\n"
            "   Port ID: 1\n"
            "\n"
            "   In Use: false\n"
            "   Port ID: 2\n");
  // When there is no "fields:Port", "table-columns:Port" selects the Port fields instead.
  EXPECT_EQ(Render("simple", one, {{"fields", "Ports"}, {"table-columns:Port", "Port ID"}}),
            "Ports:\n   Port ID: 1\n\n   Port ID: 2\n");
}
