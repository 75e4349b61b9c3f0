/*
 * Checks a document in which a section name maps to a list of records. Tables of cases drive
 * Parse, ToString and ParseLines, and their results are turned by SectionsOf into plain nested
 * lists that can be compared with literals; the remaining tests call the accessors and editing
 * methods directly. Parsing starts from a document that already holds a section, so a case also
 * shows whether old content is dropped or kept. Several tests pass a document or one of its own
 * parts back to it, because the editing methods must cope with arguments that alias their target.
 */
#include "foundation/QVIniPlus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "support/PropertyData.h"

namespace {

using testsupport::MakeIniPlus;
using testsupport::MakeList;
using testsupport::MakeRecord;
using testsupport::SectionsOf;
using Sections = testsupport::IniPlusSections;

// The name becomes part of the test name, so it must be unique in its table and use letters,
// digits or underscores alone.
struct ParseCase {
    const char* name;
    std::string text;
    Sections expected;
};

// Text before the first section line is ignored, and a line without an item still yields an empty
// record. In "[A]\r\nK=1\r\n[B]x" the last line is not a section line because of the x, so A holds
// K=1 followed by an empty record. A section line at the very end of the text still creates its
// section, as C shows. A one-byte body gives no record, while the two bytes "X\r" give an empty
// one.
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"NoSectionLine", "K=1\r\nL=2", {}},
    {"JunkBeforeAndIndentedSection",
     "junk\r\n  [A]  \r\nK=1\r\n#note\r\nK=2 ;L=3\r\n[B]\r\n[C]",
     {{"A", {{{"K", "1"}}, {{"K", "2"}, {"L", "3"}}}}, {"B", {}}, {"C", {}}}},
    {"TextAfterBracketIsBodyLine", "[A]\r\nK=1\r\n[B]x", {{"A", {{{"K", "1"}}, {}}}}},
    {"NameRunsToLastBracket", "[A]B]\r\nk=1", {{"A]B", {{{"k", "1"}}}}}},
    {"TabsBlanksAndCrAroundSectionLine", "\t [A]\t\r \r\nk=1", {{"A", {{{"k", "1"}}}}}},
    {"RepeatedNameKeepsLast", "[A]\r\nk=1\r\n[A]\r\nk=2", {{"A", {{{"k", "2"}}}}}},
    {"EmptyName", "[]\r\nk=1", {{"", {{{"k", "1"}}}}}},
    {"LfOnly", "[A]\nk=1\nk=2\n[B]\nm=3", {{"A", {{{"k", "1"}}, {{"k", "2"}}}}, {"B", {{{"m", "3"}}}}}},
    {"MarkersUndone", "[A]\r\nk=a<+Rx7Ytsc/>b<+Nx7Ytsc/>c", {{"A", {{{"k", "a\r\nb\nc"}}}}}},
    {"EmptyLineBody", "[A]\r\n\r\n[B]\r\n", {{"A", {}}, {"B", {}}}},
    // The CR before the next section line's LF is not part of the body, so 'X' is one byte.
    {"CrBeforeNextSectionExcluded", "[A]\r\nX\r\n[B]", {{"A", {}}, {"B", {}}}},
    {"LastBodyKeepsItsCr", "[A]\r\nX\r", {{"A", {{}}}}},
    {"BlankLineIsEmptyRecord", "[A]\r\n  \r\nk=1\r\n", {{"A", {{}, {{"k", "1"}}}}}},
    {"GbkSectionsAfterAscii",
     "[回单]\r\n名称=中文 ;金额=1.00\r\n[Z]\r\nk=1",
     {{"Z", {{{"k", "1"}}}}, {"回单", {{{"金额", "1.00"}, {"名称", "中文"}}}}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class QVIniPlusParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QVIniPlusParseTest, ReadsSections) {
    const ParseCase& c = GetParam();
    // No expected result contains OLD, so a Parse that merged into the existing sections would
    // fail in all cases.
    QVIniPlus document = MakeIniPlus({{"OLD", {{{"x", "1"}}}}});
    document.Parse(c.text);
    EXPECT_EQ(c.expected, SectionsOf(document));
}

// The name generator replaces the default numeric suffixes, so a failing row can be identified and
// filtered by its name.
INSTANTIATE_TEST_SUITE_P(, QVIniPlusParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Writing does not escape everything, so the sections read back may differ from those written; the
// two are therefore stored separately.
struct WriteCase {
    const char* name;
    Sections sections;
    std::string text;
    // What Parse gives back from text.
    Sections readBack;
};

// The lossy rows show what the text form cannot carry. An empty record becomes an empty line,
// which reads as nothing, although a line of blanks would read as an empty record. The value " v "
// is written unchanged but trimmed to "v" on reading, and a key starting with # turns its line
// into a comment.
const WriteCase kWriteCases[] = {
    {"Empty", {}, "", {}},
    {"RecordsAndEmptySection",
     {{"A", {{{"K1", "1"}, {"K2", "2"}}, {{"K1", "3"}}}}, {"B", {}}},
     "[A]\r\nK1=1 ;K2=2\r\nK1=3\r\n[B]\r\n",
     {{"A", {{{"K1", "1"}, {"K2", "2"}}, {{"K1", "3"}}}}, {"B", {}}}},
    {"LineBreaksAsMarkers",
     {{"A", {{{"K", "a\r\nb\nc"}}}}},
     "[A]\r\nK=a<+Rx7Ytsc/>b<+Nx7Ytsc/>c\r\n",
     {{"A", {{{"K", "a\r\nb\nc"}}}}}},
    {"EmptyRecordIsLostOnReading", {{"A", {{}, {{"K", "1"}}}}}, "[A]\r\n\r\nK=1\r\n", {{"A", {{{"K", "1"}}}}}},
    {"BlanksAtValueEndsLost", {{"A", {{{"K", " v "}}}}}, "[A]\r\nK= v \r\n", {{"A", {{{"K", "v"}}}}}},
    {"CommentKeyLost", {{"A", {{{"#K", "1"}}}}}, "[A]\r\n#K=1\r\n", {{"A", {}}}},
    {"Gbk", {{"回单", {{{"名称", "中文"}}}}}, "[回单]\r\n名称=中文\r\n", {{"回单", {{{"名称", "中文"}}}}}},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class QVIniPlusWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(QVIniPlusWriteTest, WritesTextFormAndReadsItBack) {
    const WriteCase& c = GetParam();
    const QVString text = MakeIniPlus(c.sections).ToString();
    // The exact text is checked before it is read back, so matching errors in writer and reader
    // cannot cancel out.
    EXPECT_EQ(c.text, text);
    QVIniPlus read;
    read.Parse(text);
    EXPECT_EQ(c.readBack, SectionsOf(read));
}

INSTANTIATE_TEST_SUITE_P(, QVIniPlusWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct ParseLinesCase {
    const char* name;
    std::string text;
    Sections expected;
};

// Unlike Parse, this reader gives lines before the first section to that section: k=0 becomes the
// first record of A. A section is stored when the next section line arrives, even if empty, but a
// final "[B]" with nothing behind it is not stored. The line "x" adds an empty record, while the
// comment ";c" adds none.
const ParseLinesCase kParseLinesCases[] = {
    {"RecordsBeforeFirstSectionJoinIt",
     "k=0\r\n[A]\r\nk=1 ;m=2\r\nx\r\n;c\r\n[B]",
     {{"A", {{{"k", "0"}}, {{"k", "1"}, {"m", "2"}}, {}}}, {"KEEP", {{{"x", "1"}}}}}},
    {"MarkersUndoneOnWholeLine", "[A]\r\nk=a<+Rx7Ytsc/>b", {{"A", {{{"k", "a\r\nb"}}}}, {"KEEP", {{{"x", "1"}}}}}},
    {"EmptySectionStoredBeforeNext", "[A]\r\n[B]\r\nk=1", {{"A", {}}, {"B", {{{"k", "1"}}}}, {"KEEP", {{{"x", "1"}}}}}},
    {"ReplacesSameName", "[KEEP]\r\nk=1", {{"KEEP", {{{"k", "1"}}}}}},
};

void PrintTo(const ParseLinesCase& c, std::ostream* os) { *os << c.name; }

class QVIniPlusParseLinesTest : public ::testing::TestWithParam<ParseLinesCase> {};

TEST_P(QVIniPlusParseLinesTest, ReadsLines) {
    const ParseLinesCase& c = GetParam();
    // KEEP must survive unless the text names it; in that case its records are replaced, not
    // extended.
    QVIniPlus document = MakeIniPlus({{"KEEP", {{{"x", "1"}}}}});
    document.ParseLines(c.text);
    EXPECT_EQ(c.expected, SectionsOf(document));
}

INSTANTIATE_TEST_SUITE_P(, QVIniPlusParseLinesTest, ::testing::ValuesIn(kParseLinesCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVIniPlusValueTest, SetValueAppendsPastTheEnd) {
    QVIniPlus document;
    // Index 5 in an absent section creates the section and puts the record at index 0; no empty
    // records fill the gap.
    document.SetValue("S", "K", "v", 5);
    EXPECT_EQ((Sections{{"S", {{{"K", "v"}}}}}), SectionsOf(document));
    document.SetValue("S", "K", "v", 7);
    // Index 1 now exists, so L joins the record that already holds K instead of starting a third
    // one.
    document.SetValue("S", "L", "w", 1);
    document.SetValue("S", "K", "x", 0);
    EXPECT_EQ((Sections{{"S", {{{"K", "x"}}, {{"K", "v"}, {"L", "w"}}}}}), SectionsOf(document));
}

TEST(QVIniPlusValueTest, GetValueOfAbsentPartsIsEmpty) {
    const QVIniPlus document = MakeIniPlus({{"S", {{{"K", "1"}}, {{"K", "2"}}}}});
    EXPECT_EQ("2", document.GetValue("S", "K", 1));
    EXPECT_EQ("", document.GetValue("S", "K", 2));
    // A negative index counts as absent and does not address the list from its end.
    EXPECT_EQ("", document.GetValue("S", "K", -1));
    EXPECT_EQ("", document.GetValue("S", "L", 0));
    EXPECT_EQ("", document.GetValue("T", "K", 0));
    EXPECT_FALSE(document.HasSection("T"));  // lookups never insert
}

TEST(QVIniPlusRecordTest, GetRecordAndSection) {
    const QVIniPlus document = MakeIniPlus({{"S", {{{"K", "1"}}, {{"K", "2"}, {"L", "3"}}}}, {"E", {}}});
    QVProperty record = MakeRecord({{"old", "x"}});
    // The section has two records, so index 2 is the first one out of range. A failed call must
    // leave the caller's record as it was.
    EXPECT_FALSE(document.GetRecord(record, "S", 2));
    EXPECT_FALSE(document.GetRecord(record, "T", 0));
    EXPECT_EQ(MakeRecord({{"old", "x"}}), record);
    EXPECT_TRUE(document.GetRecord(record, "S", 1));
    EXPECT_EQ(MakeRecord({{"K", "2"}, {"L", "3"}}), record);
    EXPECT_EQ(MakeRecord({{"K", "1"}}), document.GetRecord("S", 0));
    // The form that returns a record gives an empty one on failure, so a caller who must tell
    // absent from empty needs the bool form.
    EXPECT_TRUE(document.GetRecord("S", 9).empty());

    QVPropertyVector list = MakeList({{{"old", "x"}}});
    EXPECT_FALSE(document.GetSection(list, "T"));
    EXPECT_EQ(MakeList({{{"old", "x"}}}), list);
    // An existing but empty section is a success and clears the old content of the list.
    EXPECT_TRUE(document.GetSection(list, "E"));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(document.GetSection(list, "S"));
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ(list, document.GetSectionRecords("S"));
    EXPECT_TRUE(document.GetSectionRecords("T").empty());

    EXPECT_EQ(2, document.GetRecordCount("S"));
    EXPECT_EQ(0, document.GetRecordCount("E"));
    // The count tells an absent section (-1) from an empty one (0).
    EXPECT_EQ(-1, document.GetRecordCount("T"));
    EXPECT_EQ((std::vector<QVString>{"E", "S"}), document.GetSectionNames());
    // L occurs in the second record alone and is not listed, so the result is not the union of
    // keys over all records.
    EXPECT_EQ((std::vector<QVString>{"K"}), document.GetSectionKeys("S"));
    EXPECT_TRUE(document.GetSectionKeys("E").empty());
    EXPECT_TRUE(document.GetSectionKeys("T").empty());
}

TEST(QVIniPlusRecordTest, SetRecordReplacesOrAppends) {
    QVIniPlus document;
    document.SetRecord("S", MakeRecord({{"K", "1"}}), 3);
    // Index 1 equals the current size and therefore appends; index 0 below replaces an existing
    // record.
    document.SetRecord("S", MakeRecord({{"K", "2"}}), 1);
    document.SetRecord("S", MakeRecord({{"K", "3"}}), 0);
    EXPECT_EQ((Sections{{"S", {{{"K", "3"}}, {{"K", "2"}}}}}), SectionsOf(document));
    // A record of the section itself, appended behind it.
    document.SetRecord("S", document.at("S")[0], 5);
    EXPECT_EQ(3, document.GetRecordCount("S"));
    // The new last record equals the one at index 0, so its content has to survive the growth of
    // the list it came from.
    EXPECT_EQ("3", document.GetValue("S", "K", 2));
}

TEST(QVIniPlusRecordTest, AddRecordsAndAppendAll) {
    QVIniPlus document = MakeIniPlus({{"A", {{{"k", "1"}}}}});
    // Adding an empty list still creates the section.
    document.AddRecords("B", QVPropertyVector());
    EXPECT_EQ(0, document.GetRecordCount("B"));
    document.AddRecords("A", MakeList({{{"k", "2"}}}));
    document.AddRecords("A", document.at("A"));  // a section appended to itself
    EXPECT_EQ((Sections{{"A", {{{"k", "1"}}, {{"k", "2"}}, {{"k", "1"}}, {{"k", "2"}}}}, {"B", {}}}),
              SectionsOf(document));

    QVIniPlus other = MakeIniPlus({{"A", {{{"k", "3"}}}}, {"C", {}}});
    // Appending a document to itself doubles its records once: A goes from one record to two, and
    // the empty C stays empty.
    other.AppendAll(other);
    EXPECT_EQ((Sections{{"A", {{{"k", "3"}}, {{"k", "3"}}}}, {"C", {}}}), SectionsOf(other));
    document.SetSection("A", MakeList({{{"k", "0"}}}));
    // The two records of A go behind the single one just set, and C is created although it brings
    // no records.
    document.AppendAll(other);
    EXPECT_EQ((Sections{{"A", {{{"k", "0"}}, {{"k", "3"}}, {{"k", "3"}}}}, {"B", {}}, {"C", {}}}),
              SectionsOf(document));
}

TEST(QVIniPlusRecordTest, GroupByValueOfKey) {
    // The value of T becomes the section name. The record with n=2 has no T and ends up in no
    // section, and the two B records keep their relative order.
    QVIniPlus document = MakeIniPlus({{"OLD", {{{"T", "B"}, {"n", "1"}}, {{"n", "2"}}, {{"T", "A"}}, {{"T", "B"}}}}});
    // The records come from a section of the document itself, which the grouping removes.
    document.GroupBy(document.at("OLD"), "T");
    EXPECT_EQ((Sections{{"A", {{{"T", "A"}}}}, {"B", {{{"T", "B"}, {"n", "1"}}, {{"T", "B"}}}}}),
              SectionsOf(document));
}

TEST(QVIniPlusValueTypeTest, CopiesAreIndependent) {
    QVIniPlus document = MakeIniPlus({{"A", {{{"k", "1"}}}}});
    const QVIniPlus copy(document);
    QVIniPlus assigned;
    assigned = document;
    // The source changes after both copies were made, so shared storage would show up as "2" in
    // them.
    document.SetValue("A", "k", "2", 0);
    document.RemoveSection("absent");
    EXPECT_EQ("1", copy.GetValue("A", "k", 0));
    EXPECT_EQ("1", assigned.GetValue("A", "k", 0));
    EXPECT_EQ(copy.ToString(), assigned.ToString());
}

}  // namespace
