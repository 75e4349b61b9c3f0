/*
 * Checks that a document of named sections, each a list of key and value records, can be turned
 * into XML text and back without loss. The writing table compares the exact text and then reads it
 * again, so one row covers both directions. The reading table starts from a document that already
 * has content, because the reader adds to what it is given, and its rows show a search for known
 * tags rather than full XML parsing. The escape tables check the two text functions by themselves,
 * since values and keys depend on them in both directions.
 */
#include "foundation/IniXml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "support/PropertyData.h"

namespace {

using testsupport::MakeIniPlus;
using testsupport::SectionsOf;
using Sections = testsupport::IniPlusSections;

// Part of the exact comparison, so the declared encoding stays the same even for rows whose values
// hold GBK text.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus>";
const std::string kTail = "</elXmlIniPlus>";

struct WriteCase {
    const char* name;
    // Each entry is a section name with its records, and a record is a list of pairs. {"T", {}} is
    // a section without records, whereas {{}, {{"k", ""}}} is two records, the first of them
    // empty.
    Sections sections;
    std::string body;  // between the root's start and end tags
};

// The ampersand row guards against escaping twice: "&lt;" must become "&amp;lt;", with only its
// first character replaced. Sections and keys are written in sorted order, not in the order given,
// so "A" comes before the Chinese name. Empty sections and empty records are written out, or they
// would be lost on the way back.
const WriteCase kWriteCases[] = {
    {"Empty", {}, ""},
    {"LessThanAndQuotesEmptySection",
     {{"S", {{{"a", "x<y"}, {"b", "say \"hi\""}}}}, {"T", {}}},
     "<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"x&lt;y\"/>"
     "<Attribute key=\"b\" value=\"say &quot;hi&quot;\"/></elXmlProperty></Section>"
     "<Section SectionName=\"T\"></Section>"},
    {"AmpersandNotScannedAgain",
     {{"S", {{{"a", "&b"}, {"b", "&lt;"}}}}},
     "<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"&amp;b\"/>"
     "<Attribute key=\"b\" value=\"&amp;lt;\"/></elXmlProperty></Section>"},
    {"CrLfAposGreater",
     {{"S", {{{"v", "1\r\n2'>"}}}}},
     "<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"v\" value=\"1&#xD;&#xA;2&apos;&gt;\"/>"
     "</elXmlProperty></Section>"},
    {"KeysEscapedToo",
     {{"S", {{{"a&b<\"'>", "1"}}}}},
     "<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a&amp;b&lt;&quot;&apos;&gt;\" value=\"1\"/>"
     "</elXmlProperty></Section>"},
    {"EmptyRecordsAndValues",
     {{"S", {{}, {{"k", ""}}}}},
     "<Section SectionName=\"S\"><elXmlProperty></elXmlProperty>"
     "<elXmlProperty><Attribute key=\"k\" value=\"\"/></elXmlProperty></Section>"},
    {"GbkUnchangedInKeyOrder",
     {{"回单", {{{"名称", "中文"}, {"B", "x"}}}}, {"A", {}}},
     "<Section SectionName=\"A\"></Section><Section SectionName=\"回单\"><elXmlProperty>"
     "<Attribute key=\"B\" value=\"x\"/><Attribute key=\"名称\" value=\"中文\"/></elXmlProperty></Section>"},
};

// GoogleTest finds this by the type of its argument and prints the row's name on failure in place
// of its raw contents. The later tables do the same.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniPlusToXmlTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniPlusToXmlTest, WritesExactFormAndReadsItBack) {
    const WriteCase& c = GetParam();
    const QVIniPlus document = MakeIniPlus(c.sections);
    const std::string xml = IniPlusToXml(document);
    EXPECT_EQ(kHead + c.body + kTail, xml);
    // Starts empty, so whatever is compared at the end must have come from the text.
    QVIniPlus read;
    EXPECT_TRUE(XmlToIniPlus(xml, read));
    EXPECT_EQ(SectionsOf(document), SectionsOf(read));
}

// The row name becomes part of the test name, so it has to be unique in its table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(, IniPlusToXmlTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(IniPlusToXmlRefusalTest, SectionNameThatWouldNotReadBack) {
    // Section names are not unescaped on reading, so a name that would need escaping could not
    // come back as it was. The writer then returns an empty string for the whole document,
    // although the section "OK" is fine.
    for (const std::string name : {"a\"b", "a<b", "a>b", "a&b", "a'b", "a\rb", "a\nb", ""}) {
        QVIniPlus document = MakeIniPlus({{"OK", {{{"k", "v"}}}}});
        document.AddRecords(name, QVPropertyVector());
        EXPECT_EQ("", IniPlusToXml(document)) << name;
    }
    // Blanks, punctuation and GBK need nothing.
    const std::string xml = IniPlusToXml(MakeIniPlus({{"A B=/;回单", {}}}));
    EXPECT_EQ(kHead + "<Section SectionName=\"A B=/;回单\"></Section>" + kTail, xml);
}

struct ReadCase {
    const char* name;
    // Most rows leave out the declaration and the root element, which the reader does not ask for.
    std::string xml;
    // False does not mean that the document is unchanged. Sections finished before the faulty one
    // stay, the faulty one adds nothing, and the reader stops there: with a fault in B, A is kept
    // and C is not read.
    bool result;
    // Listed in byte order of the names: A comes before OLD, and a name starting with a small
    // letter after it.
    Sections expected;  // read into a document holding OLD = [{o: 1}]
};

const Sections kOld = {{"OLD", {{{"o", "1"}}}}};

// Broken structure and broken attributes are treated differently. A missing end tag only ends the
// reading: a section without one is ignored, and an unclosed record leaves its section with no
// records. A missing name, key or value is a failure. The closing quote must lie inside the same
// tag or section, so a quote further on does not rescue the unterminated rows. The tag is matched
// by its beginning, which is why "<Sections" is taken as a section.
const ReadCase kReadCases[] = {
    {"NoSection", "<elXmlIniPlus></elXmlIniPlus>", true, kOld},
    {"AppendsToExistingSection",
     "<Section SectionName=\"OLD\"><elXmlProperty><Attribute key=\"o\" value=\"2\"/></elXmlProperty></Section>",
     true,
     {{"OLD", {{{"o", "1"}}, {{"o", "2"}}}}}},
    {"SameNameTwiceCollectsBoth",
     "<Section SectionName=\"A\"><elXmlProperty><Attribute key=\"k\" value=\"1\"/></elXmlProperty></Section>"
     "<Section SectionName=\"A\"><elXmlProperty><Attribute key=\"k\" value=\"2\"/></elXmlProperty></Section>",
     true,
     {{"A", {{{"k", "1"}}, {{"k", "2"}}}}, kOld[0]}},
    {"ValueBeforeKey",
     "<Section SectionName=\"A\"><elXmlProperty><Attribute value=\"v\" key=\"k\"/></elXmlProperty></Section>",
     true,
     {{"A", {{{"k", "v"}}}}, kOld[0]}},
    {"LaterDuplicateKeyWins",
     "<Section SectionName=\"A\"><elXmlProperty><Attribute key=\"k\" value=\"1\"/>"
     "<Attribute key=\"k\" value=\"2\"/></elXmlProperty></Section>",
     true,
     {{"A", {{{"k", "2"}}}}, kOld[0]}},
    {"WhiteSpaceCommentsAndPrefixIgnored",
     "<?xml version=\"1.0\"?>\r\n<elXmlIniPlus>\r\n  <!-- c -->\r\n  <Sections  SectionName=\"A\" x=\"1\">\r\n"
     "    <elXmlProperty>\r\n      <Attribute  value=\"&#xD;&#xA;\"\tkey=\"a&amp;b\" />\r\n"
     "    </elXmlProperty>\r\n    <elXmlProperty></elXmlProperty>\r\n  </Section>\r\n</elXmlIniPlus>\r\n",
     true,
     {{"A", {{{"a&b", "\r\n"}}, {}}}, kOld[0]}},
    {"NameNotUnescaped", "<Section SectionName=\"a&amp;b\"></Section>", true, {kOld[0], {"a&amp;b", {}}}},
    {"UnclosedRecordEndsRecords",
     "<Section SectionName=\"A\"><elXmlProperty><Attribute key=\"k\" value=\"1\"/></Section>",
     true,
     {{"A", {}}, kOld[0]}},
    {"EndBeforeStartStops", "</Section><Section SectionName=\"A\"></Section>", true, kOld},
    {"SectionWithoutEndIgnored", "<Section SectionName=\"A\"><elXmlProperty></elXmlProperty>", true, kOld},
    // Nothing is resolved: an entity of a DTD stays as the text it is.
    {"DoctypeEntitiesStayText",
     "<!DOCTYPE x [<!ENTITY e \"boom\">]><Section SectionName=\"A\"><elXmlProperty>"
     "<Attribute key=\"k\" value=\"&e;\"/></elXmlProperty></Section>",
     true,
     {{"A", {{{"k", "&e;"}}}}, kOld[0]}},
    {"GbkBytesPassUnchanged",
     "<Section SectionName=\"回单\"><elXmlProperty><Attribute key=\"名称\" value=\"中文\"/></elXmlProperty></Section>",
     true,
     {kOld[0], {"回单", {{{"名称", "中文"}}}}}},
    {"EmptySectionName", "<Section SectionName=\"\"></Section>", false, kOld},
    {"MissingSectionName", "<Section Name=\"A\"></Section>", false, kOld},
    {"SectionNameUnterminatedInSection", "<Section SectionName=\"A></Section>\"", false, kOld},
    {"AttributeWithoutValueFailsButKeepsEarlier",
     "<Section SectionName=\"A\"></Section><Section SectionName=\"B\"><elXmlProperty><Attribute key=\"k\"/>"
     "</elXmlProperty></Section><Section SectionName=\"C\"></Section>",
     false,
     {{"A", {}}, kOld[0]}},
    {"AttributeWithoutKey",
     "<Section SectionName=\"B\"><elXmlProperty><Attribute value=\"v\"/></elXmlProperty></Section>",
     false,
     kOld},
    {"ValueUnterminatedInAttribute",
     "<Section SectionName=\"B\"><elXmlProperty><Attribute key=\"k\" value=\"v/>\"</elXmlProperty></Section>",
     false,
     kOld},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class XmlToIniPlusTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(XmlToIniPlusTest, ReadsSectionsIntoDocument) {
    const ReadCase& c = GetParam();
    // Built anew for each row, as reading changes the document it is given.
    QVIniPlus document = MakeIniPlus(kOld);
    EXPECT_EQ(c.result, XmlToIniPlus(c.xml, document));
    // Compared after failures as well, since what remains then is part of the rule.
    EXPECT_EQ(c.expected, SectionsOf(document));
}

INSTANTIATE_TEST_SUITE_P(, XmlToIniPlusTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(IniXmlRoundTripTest, EveryEscapedByteAndGbkReadBack) {
    std::string everyByte;
    // Starts at 1, leaving out the NUL byte. The counter is an int because a char could not reach
    // 256 and the loop would not end.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    // The value "&#xD;&lt;" already looks escaped and must come back as that text, not as a
    // carriage return and "<". The key beside it holds the seven escaped characters themselves.
    const QVIniPlus document = MakeIniPlus({
        {"DCLGNPCKX", {{{"LGNNAM", "张三"}, {"MSG", "line1\r\nline2\n<a href=\"x\">&amp;</a> 'q'"}}, {}}},
        {"E", {}},
        {"SENDDATA", {{{"FileName", "回单.pdf"}, {"all", everyByte}}, {{"k&<>\"'\r\n", "&#xD;&lt;"}}}},
    });
    const std::string xml = IniPlusToXml(document);
    // An empty result is the writer's refusal, and reading it back would prove nothing.
    ASSERT_NE("", xml);
    QVIniPlus read;
    EXPECT_TRUE(XmlToIniPlus(xml, read));
    EXPECT_EQ(document, read);
}

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

// Seven characters are replaced. Tab and other control bytes are not among them and pass as they
// are.
const EscapeCase kEscapeCases[] = {
    {"Plain", "abc 中文", "abc 中文"},
    {"Empty", "", ""},
    {"EveryEscapedByte", "\n\r\"&'<>", "&#xA;&#xD;&quot;&amp;&apos;&lt;&gt;"},
    {"EntityTextEscapedAgain", "&lt;&#xA;", "&amp;lt;&amp;#xA;"},
    {"TabAndControlBytesStay", "\t\x01", "\t\x01"},
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class XmlValueEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XmlValueEscapeTest, EscapesAndUnescapes) {
    const EscapeCase& c = GetParam();
    std::string text = c.text;
    XmlValueEscape(text);
    EXPECT_EQ(c.escaped, text);
    // Works on the escaped text from the step above, so each row also proves that the two
    // functions undo each other.
    XmlValueUnescape(text);
    EXPECT_EQ(c.text, text);
}

INSTANTIATE_TEST_SUITE_P(, XmlValueEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct UnescapeCase {
    const char* name;
    std::string text;
    std::string unescaped;
};

// Kept apart from the table above because these texts are mostly not what the escape function
// writes, so they cannot be checked in both directions. Only the seven exact spellings are known:
// "&#xD;" is replaced, "&#xd;" and "&#13;" are not.
const UnescapeCase kUnescapeCases[] = {
    {"ReplacedCharNotReadAgain", "&amp;lt;", "&lt;"},
    {"AllSeven", "&amp;&apos;&quot;&lt;&gt;&#xD;&#xA;", "&'\"<>\r\n"},
    {"LowerCaseHexStays", "&#xa;&#xd;", "&#xa;&#xd;"},
    {"DecimalReferenceStays", "&#13;&#10;", "&#13;&#10;"},
    {"UnknownEntityStays", "&nbsp;&e;", "&nbsp;&e;"},
    {"UnterminatedStays", "a&amp", "a&amp"},
    {"EveryAmpersandLooked", "&x&amp;&&lt;", "&x&&<"},
    {"LoneAmpersands", "&&&", "&&&"},
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class XmlValueUnescapeTest : public ::testing::TestWithParam<UnescapeCase> {};

// One pass means that a character just produced is not looked at again: "&amp;lt;" gives "&lt;"
// and not "<". An ampersand that starts no known entity is kept and the search goes on behind it,
// so "&x&amp;&&lt;" gives "&x&&<".
TEST_P(XmlValueUnescapeTest, UnescapesInOnePass) {
    const UnescapeCase& c = GetParam();
    std::string text = c.text;
    XmlValueUnescape(text);
    EXPECT_EQ(c.unescaped, text);
}

INSTANTIATE_TEST_SUITE_P(, XmlValueUnescapeTest, ::testing::ValuesIn(kUnescapeCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
