//===- FormatXmlTest.cpp - The "xml" formatter ------------------------------===//
#include "FormatTestSupport.h"

using namespace FormatTest;
using namespace std::string_literals;

namespace {

// Every rendered document that is not empty begins with this declaration; a null root yields empty
// text with no declaration at all.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

} // namespace

// Each scalar is wrapped in an element named for its type inside output. An empty string still
// writes an empty string element, while an unset string template writes nothing inside, so output
// closes itself. Empty lists and structures become self-closing elements that keep their type or
// typeName attribute.
TEST(XmlFormatTest, ScalarsAndEmptyValues) {
  EXPECT_EQ(Render("xml", MetaBool::New(true)),
            Declaration + "<output>\n  <boolean>true</boolean>\n</output>\n");
  EXPECT_EQ(Render("xml", MetaInt::New(-7)),
            Declaration + "<output>\n  <integer>-7</integer>\n</output>\n");
  EXPECT_EQ(Render("xml", MetaString::New("")),
            Declaration + "<output>\n  <string></string>\n</output>\n");
  EXPECT_EQ(Render("xml", MetaString::New()), Declaration + "<output/>\n");
  EXPECT_EQ(Render("xml", MetaList::New(Struct, SwitchTemplate())),
            Declaration + "<output>\n  <list type=\"structure\"/>\n</output>\n");
  EXPECT_EQ(Render("xml", MetaStruct::New("Empty")),
            Declaration + "<output>\n  <structure typeName=\"Empty\"/>\n</output>\n");
  EXPECT_EQ(Render("xml", nullptr), "");
}

// Indentation grows by two spaces per level. A field holding a scalar stays on one line, while a
// field holding a list or structure opens on its own line and nests the value. In the second Nic,
// unset fields such as the driver's Name and the firmware's Version are left out entirely. Empty
// lists stay as self-closing elements, and double quotes in text become &quot;.
TEST(XmlFormatTest, NestedStructuresAndLists) {
  EXPECT_EQ(Render("xml", Nics()),
            Declaration + "<output>\n"
                          "  <list type=\"structure\">\n"
                          "    <structure typeName=\"Nic\">\n"
                          "      <field name=\"Name\"><string>vmnic0</string></field>\n"
                          "      <field name=\"Speed\"><integer>25000</integer></field>\n"
                          "      <field name=\"Link Up\"><boolean>true</boolean></field>\n"
                          "      <field name=\"Uplinks\">\n"
                          "        <list type=\"string\">\n"
                          "          <string>vmnic0</string>\n"
                          "          <string>vmnic1</string>\n"
                          "        </list>\n"
                          "      </field>\n"
                          "      <field name=\"Driver\">\n"
                          "        <structure typeName=\"Driver\">\n"
                          "          <field name=\"Name\"><string>nfx</string></field>\n"
                          "          <field name=\"Firmware\">\n"
                          "            <structure typeName=\"Firmware\">\n"
                          "              <field name=\"Version\"><string>2.1</string></field>\n"
                          "              <field name=\"Features\">\n"
                          "                <list type=\"string\">\n"
                          "                  <string>tso</string>\n"
                          "                  <string>rss</string>\n"
                          "                </list>\n"
                          "              </field>\n"
                          "            </structure>\n"
                          "          </field>\n"
                          "        </structure>\n"
                          "      </field>\n"
                          "      <field name=\"Queues\">\n"
                          "        <list type=\"structure\">\n"
                          "          <structure typeName=\"Queue\">\n"
                          "            <field name=\"Queue ID\"><integer>0</integer></field>\n"
                          "            <field name=\"Filters\">\n"
                          "              <list type=\"structure\">\n"
                          "                <structure typeName=\"Filter\">\n"
                          "                  <field name=\"Class\"><string>mac</string></field>\n"
                          "                  <field name=\"MACs\">\n"
                          "                    <list type=\"string\">\n"
                          "                      <string>00:50:56:00:00:01</string>\n"
                          "                    </list>\n"
                          "                  </field>\n"
                          "                </structure>\n"
                          "              </list>\n"
                          "            </field>\n"
                          "          </structure>\n"
                          "        </list>\n"
                          "      </field>\n"
                          "      <field name=\"Description\">"
                          "<string>Dual port, &quot;25G&quot;</string></field>\n"
                          "    </structure>\n"
                          "    <structure typeName=\"Nic\">\n"
                          "      <field name=\"Name\"><string>vmnic1</string></field>\n"
                          "      <field name=\"Speed\"><integer>-1</integer></field>\n"
                          "      <field name=\"Link Up\"><boolean>false</boolean></field>\n"
                          "      <field name=\"Uplinks\">\n"
                          "        <list type=\"string\"/>\n"
                          "      </field>\n"
                          "      <field name=\"Driver\">\n"
                          "        <structure typeName=\"Driver\">\n"
                          "          <field name=\"Firmware\">\n"
                          "            <structure typeName=\"Firmware\">\n"
                          "              <field name=\"Features\">\n"
                          "                <list type=\"string\"/>\n"
                          "              </field>\n"
                          "            </structure>\n"
                          "          </field>\n"
                          "        </structure>\n"
                          "      </field>\n"
                          "      <field name=\"Queues\">\n"
                          "        <list type=\"structure\"/>\n"
                          "      </field>\n"
                          "    </structure>\n"
                          "  </list>\n"
                          "</output>\n");
}

// The unqualified fields parameter picks MTU and Ports for the switches, and fields:Port narrows
// each nested port to In Use. Header, units, table-columns and wrap-last shape only text layouts,
// so the XML carries plain integers with no unit and no header text.
TEST(XmlFormatTest, SelectsFieldsAndIgnoresDisplayParameters) {
  EXPECT_EQ(Render("xml", TwoSwitches(),
                   {{"fields", "MTU, Ports"},
                    {"fields:Port", "In Use"},
                    {"header:VirtualSwitch", "%Name%"},
                    {"units:VirtualSwitch.MTU", "bytes"},
                    {"table-columns", "Name"},
                    {"wrap-last", "true"}}),
            Declaration + "<output>\n"
                          "  <list type=\"structure\">\n"
                          "    <structure typeName=\"VirtualSwitch\">\n"
                          "      <field name=\"MTU\"><integer>1500</integer></field>\n"
                          "      <field name=\"Ports\">\n"
                          "        <list type=\"structure\">\n"
                          "          <structure typeName=\"Port\">\n"
                          "            <field name=\"In Use\"><boolean>true</boolean></field>\n"
                          "          </structure>\n"
                          "          <structure typeName=\"Port\">\n"
                          "            <field name=\"In Use\"><boolean>false</boolean></field>\n"
                          "          </structure>\n"
                          "        </list>\n"
                          "      </field>\n"
                          "    </structure>\n"
                          "    <structure typeName=\"VirtualSwitch\">\n"
                          "      <field name=\"MTU\"><integer>9000</integer></field>\n"
                          "      <field name=\"Ports\">\n"
                          "        <list type=\"structure\"/>\n"
                          "      </field>\n"
                          "    </structure>\n"
                          "  </list>\n"
                          "</output>\n");
}

TEST(XmlFormatTest, EscapesMarkupAndWhatXmlCannotHoldReversibly) {
  // Type names go through the same escaping as text, so the ampersand appears as an entity
  // reference inside the typeName attribute.
  auto value = MetaStruct::New("A&B");
  // Markup characters become entities, and > is escaped everywhere, which also breaks up ]]>. Tab,
  // carriage return and line feed become numeric character references so they survive reading
  // back, where XML end-of-line handling would otherwise turn a literal carriage return into a
  // line feed.
  value->SetField("Say \"<hi>\"", "Tom & Jerry's <tag> ]]>\t\r\n");
  // NUL and other control characters, U+FFFF and bytes that are not UTF-8:
  // written as backslash escapes in a string marked so, backslashes too.
  value->SetField("Raw", "a\0b\x01\x1f\x7f"
                         "c\xEF\xBF\xBF"
                         "d\xC0\xAF"
                         "e\xC3\xA9\\"s);
  // A string that holds a backslash but nothing needing escapes is written as it stands, without
  // the escaped attribute, so its backslash stays single.
  value->SetField("Plain", "back\\slash");
  // A C1 control character is a character reference, never raw.
  value->SetField("C1", "\xC2\x9B"
                        "2J");
  // In the Raw field the bytes XML cannot hold become lowercase \xNN escapes, while the valid
  // two-byte sequence near the end is written as it is. The closing backslash doubles because the
  // whole string is in backslash-escaped form.
  EXPECT_EQ(Render("xml", value),
            Declaration + "<output>\n"
                          "  <structure typeName=\"A&amp;B\">\n"
                          "    <field name=\"Say &quot;&lt;hi&gt;&quot;\"><string>Tom &amp; "
                          "Jerry's &lt;tag&gt; ]]&gt;&#9;&#13;&#10;</string></field>\n"
                          "    <field name=\"Raw\"><string escaped=\"backslash\">a\\x00"
                          "b\\x01\\x1f\x7f"
                          "c\\xef\\xbf\\xbf"
                          "d\\xc0\\xaf"
                          "e\xC3\xA9\\\\</string></field>\n"
                          "    <field name=\"Plain\"><string>back\\slash</string></field>\n"
                          "    <field name=\"C1\"><string>&#155;2J</string></field>\n"
                          "  </structure>\n"
                          "</output>\n");
}

// Feeds each sample document to xmllint on standard input. --noout suppresses the echoed tree, so
// the output holds only diagnostics, and 2>&1 brings those into the failure message. The test is
// skipped where the tool is absent.
TEST(XmlFormatTest, EveryShapeIsWellFormed) {
  if (!HaveProgram("/usr/bin/xmllint"))
    GTEST_SKIP() << "xmllint is not installed";
  auto samples = Samples();
  auto raw = MetaStruct::New("Raw");
  // The s suffix makes a std::string that keeps the leading NUL and every byte after it; a plain
  // literal would end at the first byte.
  raw->SetField("Bytes", "\0\x01\xFF\xEF\xBF\xBE<&>\""s);
  samples.emplace_back("bytes XML cannot hold", raw);
  // An exit status of 0 means xmllint parsed the document. On failure the sample name and the
  // document text are printed together with the diagnostics.
  for (const auto& [name, root] : samples) {
    const std::string text = Render("xml", root);
    ToolResult result = RunTool("/usr/bin/xmllint --noout - 2>&1", text);
    EXPECT_EQ(result.status, 0) << name << ":\n" << text << result.output;
  }
}

// Renders every sample, hands all documents to ReadWithPython at once, and compares each result
// with Expected for the same sample. The XML must therefore carry enough type information to
// rebuild each value exactly.
TEST(XmlFormatTest, ReadsBackAsTheResult) {
  if (!HavePython())
    GTEST_SKIP() << "python3 is not installed";
  const auto samples = Samples();
  std::vector<std::string> documents;
  for (const auto& sample : samples)
    documents.push_back(Render("xml", sample.second));
  std::string message;
  // An empty optional means the reader failed, with its reason left in message.
  std::optional<nlohmann::ordered_json> read = ReadWithPython("xml", documents, message);
  ASSERT_TRUE(read) << message;
  // Checked with ASSERT because the loop below indexes the read results by sample position and
  // must not run past them.
  ASSERT_EQ(read->size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ((*read)[i], Expected(samples[i].second)) << samples[i].first;

  // The reader is strict: an item of the wrong type is refused.
  EXPECT_FALSE(ReadWithPython(
      "xml", {"<output><list type=\"string\"><integer>1</integer></list></output>"}, message));
}
