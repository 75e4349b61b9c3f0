/*
 * Checks SaxXmlToIniPlus, which reads XML into a QVIniPlus through a real parser and judges
 * elements by their depth. ReadWithSax runs one text and returns the outcome, the error text and
 * the stored sections as plain values, which the tables compare in one go. The remaining tests
 * cover refused texts, nesting depth, the caller's error buffer and a handler without a document.
 * At the end the same texts go through the byte scan XmlToIniPlus too, to pin down where both
 * readers agree and where they differ.
 */
#include "foundation/QVIniPlusSAXHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "support/PropertyData.h"

namespace {

using testsupport::MakeIniPlus;
using testsupport::SectionsOf;
using Sections = testsupport::IniPlusSections;

// ISO-8859-1 gives every byte a character, so a parser does not reject GBK text as it would broken
// UTF-8. These strings must stay above the tables: they are initialised in order of definition,
// and the tables call Doc while they are being built.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus>";
const std::string kTail = "</elXmlIniPlus>";

// Supplies the root element, so the body starts at the second level, the sections.
std::string Doc(const std::string& body) { return kHead + body + kTail; }

struct SaxResult {
    bool ok;
    std::string error;
    Sections sections;
};

// The document is taken by value, so a test can pass in a filled one and see through the result
// what became of it.
SaxResult ReadWithSax(const std::string& xml, QVIniPlus document = QVIniPlus()) {
    // The start text would show up as the error if a failing read wrote no message.
    char err[256] = "untouched";
    const bool ok = SaxXmlToIniPlus(xml, document, err, sizeof err);
    // The sections are collected after a failure as well, since what was stored before it is part
    // of the expected result.
    return {ok, ok ? std::string() : std::string(err), SectionsOf(document)};
}

// The rules go by depth alone: root, section, record, entry.
struct DepthCase {
    const char* name;
    std::string xml;
    bool ok;
    std::string error;  // the whole text, or its start for the parser's own texts
    Sections sections;  // what the document holds afterwards, failed or not
};

// The first attribute of an entry is the key if its local name is "key"; otherwise the second one
// is, so k="a" v="1" is stored as key 1 with value a. A namespace declaration does not count
// towards the two attributes an entry must have. Records without entries are not stored, though
// their section is. A repeated section writes over records by position: its one record replaces
// the first, and the old second record stays. Entities are resolved once, so &amp;lt; becomes the
// text &lt; and not a bracket.
const DepthCase kDepthCases[] = {
    {"WrittenForm", Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"1\"/>"
                        "<Attribute key=\"b\" value=\"2\"/></elXmlProperty></Section>"),
     true, "", {{"S", {{{"a", "1"}, {"b", "2"}}}}}},
    {"NamesAreNotLookedAt", "<r><s n=\"S\"><p><x k=\"a\" v=\"1\"/></p></s></r>", true, "", {{"S", {{{"1", "a"}}}}}},
    {"KeyByLocalNameWhereverItStands", Doc("<Section SectionName=\"S\"><elXmlProperty>"
                                           "<Attribute value=\"1\" key=\"a\"/><Attribute p:key=\"b\" v=\"2\" "
                                           "xmlns:p=\"urn:p\"/></elXmlProperty></Section>"),
     true, "", {{"S", {{{"a", "1"}, {"b", "2"}}}}}},
    {"SectionWithoutAttributesIsStoredEmpty", Doc("<Section SectionName=\"S\"></Section>"
                                                  "<Section SectionName=\"T\"><elXmlProperty/></Section>"),
     true, "", {{"S", {}}, {"T", {}}}},
    {"RecordsWithoutEntriesAreDropped", Doc("<Section SectionName=\"S\"><elXmlProperty/><elXmlProperty>"
                                            "<Attribute key=\"a\" value=\"1\"/></elXmlProperty></Section>"),
     true, "", {{"S", {{{"a", "1"}}}}}},
    {"RepeatedSectionOverwritesByPosition",
     Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"1\"/></elXmlProperty>"
         "<elXmlProperty><Attribute key=\"a\" value=\"2\"/></elXmlProperty></Section>"
         "<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"b\" value=\"3\"/></elXmlProperty></Section>"),
     true, "", {{"S", {{{"b", "3"}}, {{"a", "2"}}}}}},
    {"EntitiesResolvedByTheParser", Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"v\" "
                                        "value=\"&lt;&amp;lt;&#xD;&#xA;&#39;&quot;\"/></elXmlProperty></Section>"),
     true, "", {{"S", {{{"v", "<&lt;\r\n'\""}}}}}},
    {"SectionWithTwoAttributes", Doc("<Section SectionName=\"S\" x=\"1\"></Section>"), false, "Section name error",
     {}},
    {"SectionWithoutName", Doc("<Section></Section>"), false, "Section name error", {}},
    {"EntryWithOneAttribute", Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\"/>"
                                  "</elXmlProperty></Section>"),
     false, "attribute error", {}},
    {"EntryWithThreeAttributes", Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"1\""
                                     " x=\"2\"/></elXmlProperty></Section>"),
     false, "attribute error", {}},
    {"FifthLevel", Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"1\"><x/>"
                       "</Attribute></elXmlProperty></Section>"),
     false, "XML schema error", {}},
    // What was stored before the failure stays.
    {"FailureKeepsEarlierSections", Doc("<Section SectionName=\"A\"><elXmlProperty><Attribute key=\"a\" value=\"1\"/>"
                                        "</elXmlProperty></Section><Section/>"),
     false, "Section name error", {{"A", {{{"a", "1"}}}}}},
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class SaxDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(SaxDepthTest, ReadsByDepth) {
    const DepthCase& c = GetParam();
    const SaxResult r = ReadWithSax(c.xml);
    EXPECT_EQ(c.ok, r.ok) << r.error;
    EXPECT_EQ(c.error, r.error);
    // Compared for failing cases too, which proves that nothing was stored for the element that
    // broke the rule.
    EXPECT_EQ(c.sections, r.sections);
}

INSTANTIATE_TEST_SUITE_P(, SaxDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts an XML parser must refuse, each with a clear reason and without touching the network,
// a DTD or an entity.
struct MalformedCase {
    const char* name;
    std::string xml;
    std::string errorStart;
};

// Errors in the XML form carry a common prefix followed by the parser's own words. A DOCTYPE is
// refused as such with one fixed text, whether it declares internal entities, an external entity
// or an external DTD, so no case depends on a file or a server being there.
const MalformedCase kMalformed[] = {
    {"Empty", "", "XML格式错误:"},
    {"Unclosed", kHead + "<Section SectionName=\"S\">", "XML格式错误:"},
    {"Crossed", Doc("<Section SectionName=\"S\"><elXmlProperty></Section></elXmlProperty>"), "XML格式错误:"},
    {"UnquotedAttribute", Doc("<Section SectionName=S></Section>"), "XML格式错误:"},
    {"TwoRoots", "<a/><b/>", "XML格式错误:"},
    {"UndeclaredEntity", Doc("<Section SectionName=\"&x;\"></Section>"), "XML格式错误:"},
    {"UndeclaredPrefix", Doc("<p:Section SectionName=\"S\"></p:Section>"), "XML格式错误:"},
    {"InternalEntities",
     "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
     "<r><s n=\"&b;\"/></r>",
     "报文含有DOCTYPE声明,不接受DTD和实体定义"},
    {"ExternalEntity",
     "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><s n=\"x\"><p><a k=\"&e;\" "
     "v=\"1\"/></p></s></r>",
     "报文含有DOCTYPE声明,不接受DTD和实体定义"},
    {"ExternalDtd", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\"><r/>", "报文含有DOCTYPE声明,不接受DTD和实体定义"},
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class SaxMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SaxMalformedTest, RefusedWithTheReason) {
    const MalformedCase& c = GetParam();
    const SaxResult r = ReadWithSax(c.xml, MakeIniPlus({{"Old", {{{"k", "v"}}}}}));
    EXPECT_FALSE(r.ok);
    // A result of 0 from find means the error begins with the expected text.
    EXPECT_EQ(0u, r.error.find(c.errorStart)) << r.error;
    // Works in both directions: after the common prefix some detail must follow, while the DOCTYPE
    // text must be the whole message.
    EXPECT_EQ(r.error.size() > c.errorStart.size(), c.errorStart == "XML格式错误:") << r.error;
}

INSTANTIATE_TEST_SUITE_P(, SaxMalformedTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaxXmlToIniPlusTest, NestingIsBoundedWithoutExhaustingTheStack) {
    // The four opened elements use up the allowed levels, so the first <x> is already one too
    // many. Nothing is ever closed, so getting the schema error instead of a format error shows
    // that the depth rule decides before the missing end tags matter.
    std::string deep = "<r><s n=\"S\"><p><e k=\"a\" v=\"1\">";
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    const SaxResult r = ReadWithSax(deep);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("XML schema error", r.error);
}

TEST(SaxXmlToIniPlusTest, FailureTextIsCutToTheCallersBuffer) {
    QVIniPlus document;
    // Room for seven characters and the terminator, so "Section name error" is cut to "Section".
    // The buffer is not initialised, so the comparison holds only if the terminator is written.
    char err[8];
    EXPECT_FALSE(SaxXmlToIniPlus(Doc("<Section/>"), document, err, sizeof err));
    EXPECT_STREQ("Section", err);
}

TEST(SaxXmlToIniPlusTest, WithoutADocumentEveryTextFails) {
    // The text used here is a valid empty document that reads well elsewhere, so the failure can
    // only come from the null document pointer.
    QVIniPlusSAXHandler handler(nullptr);
    char err[64] = {};
    EXPECT_FALSE(ParseXmlWithSAX(Doc(""), handler, err, sizeof err));
    EXPECT_STRNE("", err);
}

// Documents on which the byte scan and the parser agree: what the writer writes (sections with
// records that hold entries, each section once), GBK texts included, and the liberties both
// take with what lies around the elements.
const struct AgreeCase {
    const char* name;
    std::string xml;
} kAgree[] = {
    {"Empty", Doc("")},
    {"NoSections", "<elXmlIniPlus/>"},
    {"Written", IniPlusToXml(MakeIniPlus({{"DCLGNPCKX", {{{"LGNNAM", "张三"}, {"LGNPWD", "x<\"&'>\r\n"}},
                                                         {{"LGNNAM", "李四"}}}},
                                          {"SYCOMRETZ", {{{"ERRCOD", "0"}}}},
                                          {"Empty", {}}}))},
    {"BlanksCommentsAndOtherOrder",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!-- from the back end -->\r\n<elXmlIniPlus>\r\n"
     "  <Section SectionName=\"回单\">\r\n    <elXmlProperty>\r\n      <Attribute value=\"1\" key=\"文件\"/>\r\n"
     "    </elXmlProperty>\r\n  </Section>\r\n</elXmlIniPlus>\r\n"},
};

void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.name; }

class ReadersAgreeTest : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(ReadersAgreeTest, SameDocumentFromBothReaders) {
    // Both readers start from an empty document, because they treat earlier content differently.
    QVIniPlus scanned;
    ASSERT_TRUE(XmlToIniPlus(GetParam().xml, scanned));
    const SaxResult parsed = ReadWithSax(GetParam().xml);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(SectionsOf(scanned), parsed.sections);
}

INSTANTIATE_TEST_SUITE_P(, ReadersAgreeTest, ::testing::ValuesIn(kAgree),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadersDifferTest, TheParserStartsAfresh) {
    // The scan adds to what the document held; the parser empties it first.
    const std::string xml = Doc("<Section SectionName=\"S\"><elXmlProperty><Attribute key=\"a\" value=\"1\"/>"
                                "</elXmlProperty></Section>");
    QVIniPlus scanned = MakeIniPlus({{"Old", {{{"k", "v"}}}}});
    ASSERT_TRUE(XmlToIniPlus(xml, scanned));
    // The old section and the new one, S, both remain after the scan.
    EXPECT_EQ(2u, scanned.size());
    const SaxResult parsed = ReadWithSax(xml, MakeIniPlus({{"Old", {{{"k", "v"}}}}}));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((Sections{{"S", {{{"a", "1"}}}}}), parsed.sections);
}

}  // namespace
