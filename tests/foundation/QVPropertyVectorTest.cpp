/*
 * Checks how lists of records are read from text and written back. There are two readers: a fast
 * one for the usual separators and a general one that takes any separators and counts the items it
 * skips; they differ on comments and very short lines, so each has its own table. The writer is
 * compared byte by byte and then run against both readers, with and without a header line. Lists
 * and headers are filled with an old entry before most reads, which shows that reading replaces
 * their content. Results are compared as plain entries through RecordsOf and EntriesOf.
 */
#include "foundation/QVPropertyVector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/QVProperty.h"
#include "support/PropertyData.h"

namespace {

using testsupport::Entries;
using testsupport::EntriesOf;
using testsupport::MakeList;
using testsupport::Records;
using testsupport::RecordsOf;

// One row for the fast reader. An empty pair of braces inside expected is a record without
// entries, which is not the same as no record.
struct FastCase {
    const char* name;
    std::string text;
    Records expected;
};

// A line whose first character after blanks and tabs is # or ; is a comment and gives no record.
// Lines of zero or one byte are dropped too, while two bytes or more give a record even if no item
// can be read. So in Mixed the "x" vanishes but the line of two blanks leaves an empty record.
// Lines end at LF and just one CR before it is dropped; the CR at the very end of the text, with
// no LF after it, stays in the value.
const FastCase kFastCases[] = {
    {"Empty", "", {}},
    {"Mixed",
     "A=1 ;B=2\r\n#A=3\r\n;A=4\r\n\r\nx\r\n  \r\nC=5",
     {{{"A", "1"}, {"B", "2"}}, {}, {{"C", "5"}}}},
    {"CommentFirst", "#note\r\nA=1 ;B=2", {{{"A", "1"}, {"B", "2"}}}},
    {"EmptyFirstLine", "\r\nA=1", {{{"A", "1"}}}},
    {"OneByteLine", "x", {}},
    {"OnlyLineBreak", "\r\n", {}},
    {"AllCommentsNoLastLf", "#a\r\n;b", {}},
    {"CommentAfterBlanksAndTabs", " \t#A=1\r\n\t;B=2\r\n", {}},
    {"CommentAfterBlank", " ;A=1", {}},
    {"NoLf", "A=1 ;B=2", {{{"A", "1"}, {"B", "2"}}}},
    {"LoneLf", "A=1\nB=2\n", {{{"A", "1"}}, {{"B", "2"}}}},
    {"OnlyOneCrDropped", "A=1\r\r\nB=2\r", {{{"A", "1\r"}}, {{"B", "2\r"}}}},
    {"TwoBytesWithoutItem", "ab\r\n\t\t", {{}, {}}},
    {"TwoBlanks", "  ", {{}}},
    {"SemicolonLaterInLine", "A=1;x ;B=2", {{{"A", "1;x"}, {"B", "2"}}}},
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class ParseFastTest : public ::testing::TestWithParam<FastCase> {};

TEST_P(ParseFastTest, ReadsLines) {
    const FastCase& c = GetParam();
    QVPropertyVector list = MakeList({{{"OLD", "x"}}});
    // The result is 0 for each row, even for lines such as "ab" that hold no readable item, so it
    // cannot be used to detect bad input.
    EXPECT_EQ(0, list.ParseFast(c.text));
    EXPECT_EQ(c.expected, RecordsOf(list));
    // With exactly these separators the constructor must give the same records as the fast reader.
    EXPECT_EQ(c.expected, RecordsOf(QVPropertyVector(c.text, " ;", "\r\n")));
}

INSTANTIATE_TEST_SUITE_P(, ParseFastTest, ::testing::ValuesIn(kFastCases),
                         [](const auto& i) { return std::string(i.param.name); });

// One row for the general reader, which is told its separators and whether to work in line mode.
struct GeneralCase {
    const char* name;
    std::string text;
    std::string itemSeparator;
    std::string lineSeparator;
    bool lineMode;
    Records expected;
    // Items without "=" or with nothing before it, summed over the lines of the text.
    int skipped;
};

// In line mode a separator of CR LF or LF ends lines at LF, with a CR before it dropped; without
// it only the whole separator counts, so the lone LF stays inside A. Only # as the very first byte
// marks a comment: "\t#A=1" and ";A=1" become entries here, while the fast reader drops such
// lines. In SkippedItemsSummed, "B" and "=2" on the first line and "C" on the second make 3. An
// empty item separator reads no items and counts none, but each line still gives its empty record.
const GeneralCase kGeneralCases[] = {
    {"BlankLineAndComment", "A=1 ;B=2\r\n   \r\n#C=3", " ;", "\r\n", true, {{{"A", "1"}, {"B", "2"}}, {}}, 0},
    {"EmptyText", "", " ;", "\r\n", true, {}, 0},
    {"EmptyLinesDropped", "\r\n\r\nA=1\n\n", " ;", "\r\n", true, {{{"A", "1"}}}, 0},
    {"OneByteLineGivesEmptyRecord", "x", " ;", "\r\n", true, {{}}, 1},
    {"TabBeforeHashIsNoComment", "\t#A=1", " ;", "\r\n", true, {{{"\t#A", "1"}}}, 0},
    {"SemicolonIsNoComment", ";A=1", " ;", "\r\n", true, {{{";A", "1"}}}, 0},
    {"SkippedItemsSummed", "A=1 ;B ;=2\r\nC\r\n", " ;", "\r\n", true, {{{"A", "1"}}, {}}, 3},
    {"LfLines", "A=1\r\nB=2", " ;", "\n", true, {{{"A", "1"}}, {{"B", "2"}}}, 0},
    {"OtherSeparators", "A=1,B=2;;C=3", ",", ";", true, {{{"A", "1"}, {"B", "2"}}, {{"C", "3"}}}, 0},
    {"WholeSeparatorWithoutLineMode", "A=1\nB=2\r\nC=3", " ;", "\r\n", false, {{{"A", "1\nB=2"}}, {{"C", "3"}}}, 0},
    {"EmptyItemSeparatorReadsNothing", "A=1\r\nB=2", "", "\r\n", true, {{}, {}}, 0},
    {"EmptyLineSeparatorIsOneLine", "A=1 ;B=2", " ;", "", false, {{{"A", "1"}, {"B", "2"}}}, 0},
};

void PrintTo(const GeneralCase& c, std::ostream* os) { *os << c.name; }

class ParseGeneralTest : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(ParseGeneralTest, ReadsLinesAndCountsSkipped) {
    const GeneralCase& c = GetParam();
    QVPropertyVector list = MakeList({{{"OLD", "x"}}});
    EXPECT_EQ(c.skipped, list.ParseGeneral(c.text, c.itemSeparator, c.lineSeparator, c.lineMode));
    EXPECT_EQ(c.expected, RecordsOf(list));
}

INSTANTIATE_TEST_SUITE_P(, ParseGeneralTest, ::testing::ValuesIn(kGeneralCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVPropertyVectorTest, ConstructorPicksReader) {
    // The fast reader drops one-byte lines; the general one gives an empty record.
    EXPECT_EQ(Records{}, RecordsOf(QVPropertyVector("x", " ;", "\r\n")));
    // Records{{}} holds one empty record, while Records{} above holds none. Changing only the line
    // separator to LF selects the general reader and so changes the outcome for the same text.
    EXPECT_EQ(Records{{}}, RecordsOf(QVPropertyVector("x", " ;", "\n")));
    EXPECT_EQ((Records{{{"A", "1"}}, {{"B", "2"}}}), RecordsOf(QVPropertyVector("A=1|B=2", " ;", "|")));
}

struct WriteCase {
    const char* name;
    Records records;
    std::string itemSeparator;
    std::string lineSeparator;
    bool withKeys;
    std::string expected;
};

// The line separator follows each record, the last one included, so an empty record is written as
// a bare separator and an empty list as nothing. Line breaks inside values are replaced by marks,
// one for CR LF and another for a lone LF. This keeps a record on one line, so that it can be
// split again on reading.
const WriteCase kWriteCases[] = {
    {"EmptyList", {}, " ;", "\r\n", true, ""},
    {"TwoRecords", {{{"A", "1"}, {"B", "2"}}, {{"C", "3"}}}, " ;", "\r\n", true, "A=1 ;B=2\r\nC=3\r\n"},
    {"EmptyRecordGivesEmptyLine", {{{"A", "1"}}, {}, {{"C", "3"}}}, " ;", "\r\n", true, "A=1\r\n\r\nC=3\r\n"},
    {"WithoutKeys", {{{"A", "1"}, {"B", "2"}}}, ",", "|", false, "1,2|"},
    {"LineBreaksInValues", {{{"A", "x\r\ny\n"}}}, " ;", "\r\n", true, "A=x<+Rx7Ytsc/>y<+Nx7Ytsc/>\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class QVPropertyVectorWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(QVPropertyVectorWriteTest, WritesExactBytes) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(c.expected, MakeList(c.records).ToString(c.itemSeparator, c.lineSeparator, c.withKeys));
}

INSTANTIATE_TEST_SUITE_P(, QVPropertyVectorWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVPropertyVectorTest, WrittenListReadsBack) {
    // Both kinds of line break occur inside values, so each reader has to turn both marks back.
    // The empty D must return as a present entry.
    const QVPropertyVector list =
        MakeList({{{"A", "1"}, {"B", "x\r\ny"}}, {{"名称", "中文"}}, {{"C", "a\nb"}, {"D", ""}}});
    const QVString text = list.ToString(QVItemSeparator, QVLineSeparator, true);
    QVPropertyVector fast;
    fast.ParseFast(text);
    EXPECT_EQ(RecordsOf(list), RecordsOf(fast));
    QVPropertyVector general;
    EXPECT_EQ(0, general.ParseGeneral(text, QVItemSeparator, QVLineSeparator, true));
    EXPECT_EQ(RecordsOf(list), RecordsOf(general));
}

TEST(QVPropertyVectorTest, AppendCopiesInOrder) {
    QVPropertyVector list = MakeList({{{"A", "1"}}});
    EXPECT_EQ(2, list.Append(MakeList({{{"B", "2"}}, {{"C", "3"}}})));
    // The list is both source and target. Only the three records present at the start may be
    // copied; following the growing end would never finish, and growth can move the records while
    // they are read. The result is the number added and not the new size.
    EXPECT_EQ(3, list.Append(list));
    EXPECT_EQ((Records{{{"A", "1"}}, {{"B", "2"}}, {{"C", "3"}}, {{"A", "1"}}, {{"B", "2"}}, {{"C", "3"}}}),
              RecordsOf(list));
    EXPECT_EQ(0, list.Append(QVPropertyVector()));
}

struct HeaderCase {
    const char* name;
    std::string text;
    Entries header;
    Records records;
};

// The header counts only if # is the very first byte and a line separator follows. "#A=1" alone
// therefore gives neither header nor record, because the remaining text is read as a comment.
// After " #A=1" the header is empty as well and that line is dropped as a comment. Later lines
// starting with # are comments, not further headers.
const HeaderCase kHeaderCases[] = {
    {"HeaderAndRecords", "#A=1 ;B=2\r\nC=3\r\nC=4", {{"A", "1"}, {"B", "2"}}, {{{"C", "3"}}, {{"C", "4"}}}},
    {"HeaderWithoutLineSeparator", "#A=1", {}, {}},
    {"NoHeader", "C=3\r\n#C=4\r\n", {}, {{{"C", "3"}}}},
    {"EmptyHeaderLine", "#\r\nC=3", {}, {{{"C", "3"}}}},
    {"HashAfterBlankIsNoHeader", " #A=1\r\nC=3", {}, {{{"C", "3"}}}},
    {"Empty", "", {}, {}},
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class RecordsWithHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RecordsWithHeaderTest, ReadsHeaderLine) {
    const HeaderCase& c = GetParam();
    QVPropertyVector records = MakeList({{{"OLD", "x"}}});
    QVProperty header;
    // The old entry must disappear even where the text has no header line, so a caller never keeps
    // a header from an earlier read.
    header.Set("OLD", "x");
    ParseRecordsWithHeader(c.text, records, header, QVItemSeparator, QVLineSeparator);
    EXPECT_EQ(c.header, EntriesOf(header));
    EXPECT_EQ(c.records, RecordsOf(records));
}

INSTANTIATE_TEST_SUITE_P(, RecordsWithHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RecordsWithHeaderRoundTripTest, WriterAndReaderAgree) {
    const QVPropertyVector list = MakeList({{{"C", "3"}}, {{"C", "4"}, {"D", "x\ny"}}});
    QVProperty header;
    header.Set("A", "1");
    header.Set("B", "2");
    const QVString text = list.ToStringWithHeader(header, " ;", "\r\n");
    // The header is one record written behind #, with the same item separator as the records; the
    // LF inside D becomes a mark, so the text keeps exactly three lines.
    EXPECT_EQ("#A=1 ;B=2\r\nC=3\r\nC=4 ;D=x<+Nx7Ytsc/>y\r\n", text);

    QVPropertyVector records;
    QVProperty readHeader;
    ParseRecordsWithHeader(text, records, readHeader, " ;", "\r\n");
    EXPECT_EQ(header, readHeader);
    EXPECT_EQ(RecordsOf(list), RecordsOf(records));

    // No header line for an empty header.
    EXPECT_EQ("C=3\r\nC=4 ;D=x<+Nx7Ytsc/>y\r\n", list.ToStringWithHeader(QVProperty(), " ;", "\r\n"));
}

// Counts the items a reader would pass over, without building a list. B, "=2" and C make 3 in the
// first row; the blank line and the comment in the second add nothing, even though "D" has no "=".
// Empty text or an empty separator gives -1, which keeps "nothing to check" apart from "no invalid
// item", whereas ParseGeneral returns 0 for empty text.
TEST(CountInvalidItemsInListTest, CountsWhatReadersSkip) {
    struct Case {
        std::string text, itemSeparator, lineSeparator;
        int expected;
    } cases[] = {
        {"A=1 ;B ;=2\r\nC\r\n", " ;", "\r\n", 3},
        {"A=1 ;B=2\r\n   \r\n#C ;D", " ;", "\r\n", 0},
        {"x|y,A=1", ",", "|", 2},
        {"", " ;", "\r\n", -1},
        {"A", "", "\r\n", -1},
        {"A", " ;", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CountInvalidItemsInList(c.text, c.itemSeparator, c.lineSeparator)) << c.text;
    }
}

}  // namespace
