/*
 * Checks how text becomes a table of string rows, how the table is written back, and how it
 * converts to and from lists of named records. Two helpers carry the data across: one builds a
 * table field by field, without the parser, and the other turns a table into plain nested vectors
 * for comparison. Many targets start with an old row or record, which shows whether a call
 * replaces or appends. Parsing replaces the content, whereas the conversions to and from records
 * add to what is there.
 */
#include "foundation/QVStringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "support/PropertyData.h"

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using testsupport::MakeList;
using testsupport::Records;
using testsupport::RecordsOf;

Rows RowsOf(const QVStringTable& table) {
    Rows out;
    for (const QVStringVector& row : table) out.emplace_back(row.begin(), row.end());
    return out;
}

// Adds fields directly, so a test can set up rows the parser would shorten, such as ones with
// empty fields, and does not depend on parsing being right.
QVStringTable MakeTable(const Rows& rows) {
    QVStringTable table;
    for (const Row& row : rows) {
        table.emplace_back();
        for (const std::string& field : row) table.back().push_back(field);
    }
    return table;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::string fieldSeparator;
    std::string recordSeparator;
    // Expected rows when empty fields are dropped, which is also the result when the last
    // constructor argument is left out.
    Rows parsed;
    // Expected rows when empty fields are kept.
    Rows keepEmpty;
};

// An empty record disappears in both modes, but one made only of separators remains a row. In
// "x|,," the second record gives a row without fields by default and three empty fields when they
// are kept. A record separator at the end of the text does not add a row.
const ParseCase kParseCases[] = {
    {"Plain", "a,b|c,d|", ",", "|", {{"a", "b"}, {"c", "d"}}, {{"a", "b"}, {"c", "d"}}},
    {"EmptyFieldsAndRecords", "a,,b||,c,", ",", "|", {{"a", "b"}, {"c"}}, {{"a", "", "b"}, {"", "c", ""}}},
    {"OnlySeparatorsInRecord", "x|,,", ",", "|", {{"x"}, {}}, {{"x"}, {"", "", ""}}},
    {"CrLfRecords", "a\tb\r\nc\n\r\n", "\t", "\r\n", {{"a", "b"}, {"c"}}, {{"a", "b"}, {"c"}}},
    {"GbkFields", "中文,x", ",", "|", {{"中文", "x"}}, {{"中文", "x"}}},
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class QVStringTableParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QVStringTableParseTest, CutsRecordsAndFields) {
    const ParseCase& c = GetParam();
    // The old row must be gone afterwards, since Parse replaces the table's content.
    QVStringTable table = MakeTable({{"old"}});
    table.Parse(c.text, c.fieldSeparator, c.recordSeparator);
    EXPECT_EQ(c.parsed, RowsOf(table));
    EXPECT_EQ(c.parsed, RowsOf(QVStringTable(c.text, c.fieldSeparator, c.recordSeparator)));
    EXPECT_EQ(c.keepEmpty, RowsOf(QVStringTable(c.text, c.fieldSeparator, c.recordSeparator, true)));
    EXPECT_EQ(c.parsed, RowsOf(QVStringTable(c.text, c.fieldSeparator, c.recordSeparator, false)));
}

INSTANTIATE_TEST_SUITE_P(, QVStringTableParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVStringTableTest, ParseKeepEmptyLeavesTableOnEmptyInput) {
    QVStringTable table = MakeTable({{"old"}});
    // With empty text or an empty field separator ParseKeepEmpty returns with the table untouched,
    // whereas Parse on empty text clears it.
    table.ParseKeepEmpty("", ",", "|", true);
    table.ParseKeepEmpty("a,b", "", "|", true);
    EXPECT_EQ((Rows{{"old"}}), RowsOf(table));
    table.Parse("", ",", "|");
    EXPECT_TRUE(table.empty());
}

TEST(QVStringTableTest, ParseWithHeader) {
    // The leading # marks a header only when a record separator follows it. "#X,Y|1,2" gives the
    // names X and Y and one row, but "#X,Y" alone puts "#X" and "Y" in the header, mark included,
    // and leaves no rows. Without the mark every record is data. The old header and row are
    // dropped in each case, even for empty text.
    struct Case {
        std::string text;
        Row header;
        Rows rows;
    } cases[] = {
        {"#X,Y|1,2", {"X", "Y"}, {{"1", "2"}}},
        {"#X,Y", {"#X", "Y"}, {}},
        {"1,2|3", {}, {{"1", "2"}, {"3"}}},
        {"#|1", {}, {{"1"}}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<QVString> header{"old"};
        QVStringTable table = MakeTable({{"old"}});
        table.ParseWithHeader(c.text, header, ",", "|");
        EXPECT_EQ(c.header, Row(header.begin(), header.end())) << c.text;
        EXPECT_EQ(c.rows, RowsOf(table)) << c.text;
    }
}

TEST(QVStringTableTest, JoinAndToString) {
    const QVStringTable table("a,b|c,d|", ",", "|");
    // ToString puts the record separator between rows only, while Join also writes it after the
    // last one.
    EXPECT_EQ("a,b|c,d", table.ToString(",", "|"));
    EXPECT_EQ("a,b|c,d|", table.Join(",", "|"));
    // The row without fields still takes its place in the output as an empty line between the two
    // separators.
    const QVStringTable uneven = MakeTable({{"a"}, {}, {"b", "c", "d"}});
    EXPECT_EQ("a\r\n\r\nb\tc\td", uneven.ToString("\t", "\r\n"));
    EXPECT_EQ("a\r\n\r\nb\tc\td\r\n", uneven.Join("\t", "\r\n"));
    EXPECT_EQ("", QVStringTable().ToString(",", "|"));
    EXPECT_EQ("", QVStringTable().Join(",", "|"));
}

TEST(QVStringTableTest, FromRecordsAppends) {
    const QVPropertyVector records = MakeList({{{"A", "1"}, {"B", "2"}}, {{"B", "3"}, {"C", "x"}}});
    QVStringTable table = MakeTable({{"old"}});
    // Empty names in the list are skipped, so "B;;A;" selects B and then A. A title row is
    // appended first, then one row per record; the second record has no A and gets an empty field,
    // which keeps the columns aligned.
    table.FromRecords(records, "B;;A;", ";");
    EXPECT_EQ((Rows{{"old"}, {"B", "A"}, {"2", "1"}, {"3", ""}}), RowsOf(table));
    EXPECT_EQ((Rows{{"C"}, {""}, {"x"}}), RowsOf(QVStringTable(records, "C", ",")));
}

TEST(QVStringTableTest, FromRecordsByAliases) {
    const QVPropertyVector records =
        MakeList({{{"ACCNO", "1"}, {"AMT", "5"}}, {{"ACCNBR", "2"}, {"ACCNO", "3"}}, {{"ACCNBR", ""}, {"ACCNO", ""}}});
    // Each row lists the alternative names of one column, tried in order. The second record holds
    // both ACCNBR "2" and ACCNO "3" and yields "2", because ACCNBR is listed first; the first
    // record has only ACCNO and yields "1".
    const QVStringTable columns = MakeTable({{"ACCNBR", "ACCNO", "ACC"}, {}, {"AMT"}});
    // Title of a group: its second name, or its only one; a group without names stays an
    // empty column so the later columns keep their places.
    EXPECT_EQ((Rows{{"ACCNO", "", "AMT"}, {"1", "", "5"}, {"2", "", ""}, {"", "", ""}}),
              RowsOf(QVStringTable(records, columns)));
}

TEST(QVStringTableTest, IsHeaderRow) {
    const QVStringTable names = MakeTable({{"ACCNBR", "ACCNO"}, {"AMT"}});
    // With names given, one field equal to any listed name is enough; without names, any row that
    // is neither blank nor marked as a comment counts. The mark is a first field that is exactly #
    // once trimmed, so " # " rejects a row even though AMT matches, while "# comment" does not.
    struct Case {
        Row row;
        bool withNames;
        bool withoutNames;
    } cases[] = {
        {{"X", "ACCNO"}, true, true},
        {{"AMT"}, true, true},
        {{"X", "Y"}, false, true},
        {{" AMT "}, false, true},  // names compare untrimmed
        {{"  "}, false, false},
        {{" # ", "AMT"}, false, false},
        {{"# comment", "AMT"}, true, true},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        // The row is copied out because the temporary table is gone after this statement.
        const QVStringVector row = MakeTable({c.row})[0];
        EXPECT_EQ(c.withNames, QVStringTable::IsHeaderRow(row, names)) << ::testing::PrintToString(c.row);
        EXPECT_EQ(c.withoutNames, QVStringTable::IsHeaderRow(row, QVStringTable()))
            << ::testing::PrintToString(c.row);
    }
}

TEST(QVStringTableTest, ToPropertyVectorFillsCanonicalNames) {
    const QVStringTable table = MakeTable({{"# comment"}, {"ACCNO", "AMT"}, {" 123 ", "5"}});
    QVPropertyVector out;
    // The names form one group, and the ACCNO title matches it. The value is therefore stored
    // under both ACCNBR and ACCNO, trimmed from " 123 " to "123"; AMT belongs to no group and
    // keeps its own title. The "# comment" row matches no name and is passed over.
    table.ToPropertyVector(out, "ACCNBR|ACCNO");
    EXPECT_EQ((Records{{{"ACCNBR", "123"}, {"ACCNO", "123"}, {"AMT", "5"}}}), RecordsOf(out));
}

TEST(QVStringTableTest, ToPropertyVectorRowsAfterHeader) {
    // Rows before the header are ignored. After it, fields pair with titles by position: "x" falls
    // under the blank title and "extra" lies beyond the last one, so both are dropped. Blank
    // values are left out of the record, and a row left with no values, like the one starting with
    // two spaces, adds no record at all.
    const QVStringTable table = MakeTable({{"skipped", "row"},
                                           {"NAME", "", " AMT "},
                                           {"a", "x", " "},
                                           {"  ", "y"},
                                           {"b", "z", "7", "extra"},
                                           {"c"}});
    QVPropertyVector out = MakeList({{{"OLD", "1"}}});
    // Here | separates fields and the comma separates records, so the odd text parses to the
    // single group NAME. Results go after the OLD record already in the list.
    table.ToPropertyVector(out, QVStringTable(",NAME|,", "|", ","));
    EXPECT_EQ((Records{{{"OLD", "1"}}, {{"NAME", "a"}}, {{"AMT", "7"}, {"NAME", "b"}}, {{"NAME", "c"}}}),
              RecordsOf(out));
}

TEST(QVStringTableTest, ToPropertyVectorWithoutNamesTakesFirstRow) {
    // With no names to look for, the first row that passes as a header supplies the titles; the
    // lone # row does not pass.
    const QVStringTable table = MakeTable({{"#"}, {"K", "V"}, {"1", "2"}});
    QVPropertyVector out;
    table.ToPropertyVector(out, "");
    EXPECT_EQ((Records{{{"K", "1"}, {"V", "2"}}}), RecordsOf(out));
}

}  // namespace
