/*
 * Checks the key/value record that the sectioned documents build on: its byte-wise key order, its
 * text forms, lookups, changes, comparison by keys and files. Reading and writing are driven by
 * tables of cases, and a result is turned by EntriesOf into a plain list before it is compared.
 * Key order runs through nearly all of it, since it fixes the output order and decides which entry
 * wins when two keys become equal. The reading fixtures begin with an old entry, which separates
 * calls that replace the record from those that leave it alone.
 */
#include "foundation/QVProperty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QVString.h"
#include "support/PropertyData.h"
#include "support/TestSupport.h"

namespace {

using testsupport::Entries;
using testsupport::EntriesOf;
using testsupport::MakeRecord;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// The key order relies on this: the default comparison of std::string sees bytes as unsigned.
static_assert(std::char_traits<char>::compare("\x80", "\x7f", 1) > 0, "bytes must compare as unsigned");
// Strings are compared over their shared length first. Equality there lets the length decide,
// which puts "ab" before "abc".
static_assert(std::char_traits<char>::compare("ab", "abc", 2) == 0, "prefix compares equal over its length");

TEST(QVPropertyKeyOrderTest, BytesAsUnsignedShorterPrefixFirst) {
    QVProperty record;
    // The keys go in out of order, so the loop below can return them sorted only if the record
    // orders them. The expected list spells the last key as GBK bytes, so this literal has to be
    // compiled in that encoding.
    for (const char* key : {"中文", "b", "\x80", "ab", "a", "Z", "\x7f"}) record.Set(key, "v");
    std::vector<std::string> keys;
    for (const auto& entry : record) keys.push_back(entry.first);
    // "中" is the GBK bytes D6 D0, so it sorts after every ASCII key and after 0x80.
    EXPECT_EQ((std::vector<std::string>{"Z", "a", "ab", "b", "\x7f", "\x80", "\xD6\xD0\xCE\xC4"}), keys);
}

TEST(QVPropertyKeyOrderTest, WritersFollowKeyOrder) {
    const QVProperty record = MakeRecord({{"TIMOUT", "60"}, {"名称", "x"}, {"BNKTYP", "ICB"}});
    // The arguments are the separator, whether one also follows the last entry, and whether keys
    // are written.
    EXPECT_EQ("BNKTYP=ICB ;TIMOUT=60 ;名称=x", record.ToString(" ;", false, true));
}

// The name serves as the test name suffix, so two rows must not share one.
struct ParseCase {
    const char* name;
    std::string text;
    Entries expected;
};

// Items are cut at a blank followed by a semicolon, and a semicolon without the blank is data:
// "A=1;B=2 ;C=3" gives A the value "1;B=2". The first equal sign splits an item, so "A=x=y" gives
// "x=y". Blanks around keys and values are dropped, but tabs, CR and LF are kept. An item without
// an equal sign or without a key is skipped silently. Markers are turned into line breaks in
// values, not in keys.
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"Standard", "BNKTYP=ICB ;TIMOUT=60", {{"BNKTYP", "ICB"}, {"TIMOUT", "60"}}},
    {"LaterDuplicateWins", "A=1 ;A=2", {{"A", "2"}}},
    {"SemicolonWithoutBlankIsData", "A=1;B=2 ;C=3", {{"A", "1;B=2"}, {"C", "3"}}},
    {"BlanksAroundDropped", "  A =  1  ;", {{"A", "1"}}},
    {"InnerBlanksKept", "A B = x y ;", {{"A B", "x y"}}},
    {"SeveralBlanksBeforeSeparator", "A=1    ;B=2", {{"A", "1"}, {"B", "2"}}},
    {"FirstEqualSplits", "A=x=y", {{"A", "x=y"}}},
    {"EmptyValueThenItemWithoutEqual", "A= ;B", {{"A", ""}}},
    {"ItemWithoutKeySkipped", "=5 ;C=6", {{"C", "6"}}},
    {"OnlyItemWithoutKey", "=7", {}},
    {"EqualAtEnd", "A=", {{"A", ""}}},
    {"BlanksAfterEqual", "A=   ", {{"A", ""}}},
    {"EmptyItemsSkipped", "A=1 ; ;   ;B=2", {{"A", "1"}, {"B", "2"}}},
    {"TrailingSeparator", "A=1 ;", {{"A", "1"}}},
    {"LeadingSemicolonBelongsToKey", ";A=1", {{";A", "1"}}},
    {"SecondSemicolonBelongsToKey", "A=1 ;;B=2", {{";B", "2"}, {"A", "1"}}},
    {"BlankSemicolonCutsValue", "A=x ;y", {{"A", "x"}}},
    {"TabCrLfAreOrdinary", "A=\tx\r\ny ;B\n=1", {{"A", "\tx\r\ny"}, {"B\n", "1"}}},
    {"MarkersBecomeLineBreaks", "A=x<+Rx7Ytsc/>y<+Nx7Ytsc/>z", {{"A", "x\r\ny\nz"}}},
    {"MarkerInKeyStays", "K<+Nx7Ytsc/>=1", {{"K<+Nx7Ytsc/>", "1"}}},
    {"CrLfMarkerFirst", "A=<+Rx7Ytsc/><+Nx7Ytsc/>", {{"A", "\r\n\n"}}},
    {"OneByte", "A", {}},
    {"OneSemicolon", ";", {}},
    {"BlankSemicolon", " ;", {}},
    {"GbkValue", "NAME=中文 ;X=1", {{"NAME", "中文"}, {"X", "1"}}},
};

// Without this overload GoogleTest would print a failing case as a dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class QVPropertyParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QVPropertyParseTest, ReadsStandardForm) {
    const ParseCase& c = GetParam();
    // OLD must vanish even for empty text, where the expected record is empty.
    QVProperty record = MakeRecord({{"OLD", "x"}});
    record.Parse(c.text);
    EXPECT_EQ(c.expected, EntriesOf(record));
    // The constructor from text has to agree with Parse on the same input.
    EXPECT_EQ(c.expected, EntriesOf(QVProperty(c.text)));
}

INSTANTIATE_TEST_SUITE_P(, QVPropertyParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVPropertyParseAliasTest, TextMayBeOneOfItsOwnValues) {
    QVProperty record = MakeRecord({{"INIT", "A=1 ;B=2"}});
    // The text is a value stored in the record being replaced, so it has to stay readable after
    // the old entries are removed.
    record.Parse(record.find("INIT")->second);
    EXPECT_EQ((Entries{{"A", "1"}, {"B", "2"}}), EntriesOf(record));
}

// The skipped field is the expected return value: the number of non-empty pieces that gave no
// entry.
struct SeparatorCase {
    const char* name;
    std::string text;
    std::string separator;
    Entries expected;
    int skipped;
};

// In "A=1|B|=3| |C=x=y" the pieces "B", "=3" and " " cannot be read, which makes 3; a piece of no
// bytes at all, as in "||", is not counted. The separator "\r\n" also cuts at a lone LF, so files
// with either line ending can be read. A final CR without LF is not a line end and stays in the
// value, giving "3\r".
const SeparatorCase kSeparatorCases[] = {
    {"Standard", "A=1 ;B=2", " ;", {{"A", "1"}, {"B", "2"}}, 0},
    {"SkipsAndCounts", "A=1|B|=3| |C=x=y", "|", {{"A", "1"}, {"C", "x=y"}}, 3},
    {"EmptyPiecesAreNotItems", "||A=1||", "|", {{"A", "1"}}, 0},
    {"PiecesTrimmed", "  A =  1 |B= ", "|", {{"A", "1"}, {"B", ""}}, 0},
    {"CrLfCutsAtEveryLf", "A=1\r\nB=2\nC=3\r", "\r\n", {{"A", "1"}, {"B", "2"}, {"C", "3\r"}}, 0},
    {"MarkersDecodedBeforeTrim", "A= x<+Nx7Ytsc/> ", " ;", {{"A", "x\n"}}, 0},
    {"SemicolonWithoutBlank", "A=1;B=2", " ;", {{"A", "1;B=2"}}, 0},
    {"SeparatorLongerThanText", "A=1", "::::", {{"A", "1"}}, 0},
    {"LaterDuplicateWins", "A=1,A=2", ",", {{"A", "2"}}, 0},
    {"NothingReadable", "x,y", ",", {}, 2},
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

class QVPropertySeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(QVPropertySeparatorTest, ReadsItemsAndCountsSkipped) {
    const SeparatorCase& c = GetParam();
    QVProperty record = MakeRecord({{"OLD", "x"}});
    EXPECT_EQ(c.skipped, record.ParseWithSeparator(c.text, c.separator));
    EXPECT_EQ(c.expected, EntriesOf(record));
    // The free function counts without filling a record and must report the same number as the
    // reading method.
    EXPECT_EQ(c.skipped, CountInvalidItems(c.text, c.separator));
    EXPECT_EQ(c.expected, EntriesOf(QVProperty(c.text, c.separator)));
}

INSTANTIATE_TEST_SUITE_P(, QVPropertySeparatorTest, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVPropertySeparatorEdgeTest, EmptyTextOrSeparatorKeepsRecord) {
    QVProperty record = MakeRecord({{"OLD", "x"}});
    // The result -1 means that nothing was read, in contrast to 0 for a clean read. The record
    // then keeps its old entries, whereas Parse with empty text clears it.
    EXPECT_EQ(-1, record.ParseWithSeparator("", " ;"));
    EXPECT_EQ(-1, record.ParseWithSeparator("A=1", ""));
    EXPECT_EQ((Entries{{"OLD", "x"}}), EntriesOf(record));
    EXPECT_EQ(-1, CountInvalidItems("", " ;"));
    EXPECT_EQ(-1, CountInvalidItems("A=1", ""));
}

// The fields trailing and withKeys are passed to ToString in this order; swapping two bools would
// still compile.
struct WriteCase {
    const char* name;
    Entries record;
    std::string separator;
    bool trailing;
    bool withKeys;
    std::string expected;
};

// An empty record with a trailing separator gives the bare separator. In "\r\r\n" the first CR
// stays and the following pair becomes one marker, so pairs must be matched before lone LFs.
// Nothing else is escaped: key "K=1" with value " a ;b " is written as "K=1= a ;b ", which would
// read back as K with the value "1= a".
const WriteCase kWriteCases[] = {
    {"Standard", {{"BNKTYP", "ICB"}, {"TIMOUT", "60"}}, " ;", false, true, "BNKTYP=ICB ;TIMOUT=60"},
    {"EmptyRecord", {}, " ;", false, true, ""},
    {"EmptyRecordTrailing", {}, " ;", true, true, " ;"},
    {"Trailing", {{"A", "1"}, {"B", "2"}}, " ;", true, true, "A=1 ;B=2 ;"},
    {"WithoutKeys", {{"A", "1"}, {"B", "2"}}, " ;", false, false, "1 ;2"},
    {"EmptyValue", {{"A", ""}}, " ;", false, true, "A="},
    {"LineBreaksAsMarkers", {{"A", "x\r\ny\nz"}}, " ;", false, true, "A=x<+Rx7Ytsc/>y<+Nx7Ytsc/>z"},
    {"LoneCrStays", {{"A", "x\ry\r"}}, " ;", false, true, "A=x\ry\r"},
    {"CrBeforeCrLf", {{"A", "\r\r\n"}}, " ;", false, true, "A=\r<+Rx7Ytsc/>"},
    {"LfBeforeCr", {{"A", "\n\r"}}, " ;", false, true, "A=<+Nx7Ytsc/>\r"},
    {"NothingElseChanged", {{"K=1", " a ;b "}}, " ;", false, true, "K=1= a ;b "},
    {"LineSeparator", {{"A", "1"}, {"B", "2"}}, "\r\n", false, true, "A=1\r\nB=2"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class QVPropertyWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(QVPropertyWriteTest, WritesExactBytes) {
    const WriteCase& c = GetParam();
    // The entries pass through a record first, so the text follows its key order and not the order
    // in the table.
    EXPECT_EQ(c.expected, MakeRecord(c.record).ToString(c.separator, c.trailing, c.withKeys));
}

INSTANTIATE_TEST_SUITE_P(, QVPropertyWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVPropertyLongTextTest, LongRecordCrossesBufferBlocks) {
    QVProperty record;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // Adding 100000 gives the keys the same width, so their byte order equals their numeric
        // order. With the markers the text grows to about 77,000 bytes.
        const std::string key = "K" + std::to_string(100000 + i);
        record.Set(key, "v\n" + std::to_string(i));
    }
    // The expected text is assembled with ReplaceAll, independently of the writer under test.
    for (const auto& entry : record) {
        if (!expected.empty()) expected += " ;";
        expected += entry.first + "=" + ReplaceAll(entry.second, "\n", "<+Nx7Ytsc/>");
    }
    const QVString text = record.ToString(" ;", false, true);
    EXPECT_EQ(expected, text);
    EXPECT_EQ(record, QVProperty(text));
}

TEST(QVPropertyRoundTripTest, WhatSurvivesWritingAndReading) {
    // The readBack field differs from value where the text form loses information, so these rows
    // record accepted losses as well as exact round trips.
    struct Case {
        std::string value;
        std::string readBack;
    } cases[] = {
        {"x\r\ny\nz", "x\r\ny\nz"},
        {"a<+Nx7Ytsc/>b", "a\nb"},    // a value cannot carry the marker text itself
        {"  padded  ", "padded"},
        {"a=b;c", "a=b;c"},
        {"中文\r", "中文\r"},
    };
    for (const Case& c : cases) {
        const QVString text = MakeRecord({{"K", c.value}}).ToString(" ;", false, true);
        // The written text is added to the failure message, since it shows whether writing or
        // reading went wrong.
        EXPECT_EQ(c.readBack, QVProperty(text).Get("K")) << text;
    }
    // A blank followed by ";" in a value splits it into two items on reading.
    EXPECT_EQ((Entries{{"K", "a"}}), EntriesOf(QVProperty(MakeRecord({{"K", "a ;b"}}).ToString(" ;", false, true))));
}

TEST(QVPropertyLookupTest, GetHasSet) {
    QVProperty record = MakeRecord({{"A", "1"}, {"E", ""}});
    EXPECT_EQ("1", record.Get("A"));
    // An empty value and an absent key both give "" here; Has tells them apart.
    EXPECT_EQ("", record.Get("E"));
    EXPECT_EQ("", record.Get("X"));
    EXPECT_FALSE(record.Has("X"));  // Get never inserts
    EXPECT_TRUE(record.Has("E"));
    record.Set("A", "2");
    EXPECT_EQ("2", record.Get("A"));
    EXPECT_EQ(2u, record.size());
}

TEST(QVPropertyLookupTest, GetNoCaseTakesFirstInKeyOrder) {
    // Two keys differ in case alone, so the lookup has two matches and a rule is needed to choose
    // between them. In the GBK key just the ASCII letter is folded.
    const QVProperty record = MakeRecord({{"bnktyp", "lower"}, {"BnkTyp", "mixed"}, {"中A", "gbk"}});
    EXPECT_EQ("mixed", record.GetNoCase("BNKTYP"));  // "BnkTyp" < "bnktyp"
    EXPECT_EQ("gbk", record.GetNoCase("中a"));
    // The whole key has to match; a prefix is not enough.
    EXPECT_EQ("", record.GetNoCase("BNKTY"));
}

TEST(QVPropertyLookupTest, FindKeyByValue) {
    const QVProperty record = MakeRecord({{"B", "x"}, {"A", "x"}, {"C", "y"}});
    // A and B both hold x. A is returned because the search follows key order, although B was
    // listed first.
    EXPECT_EQ("A", record.FindKeyByValue("x"));
    EXPECT_EQ("", record.FindKeyByValue("z"));
}

TEST(QVPropertyLookupTest, MergeAndContains) {
    QVProperty record = MakeRecord({{"A", "1"}, {"B", "2"}});
    // For a key present in both, the argument's value wins, and an empty value is merged like the
    // others.
    record.Merge(MakeRecord({{"B", "3"}, {"C", ""}}));
    EXPECT_EQ((Entries{{"A", "1"}, {"B", "3"}, {"C", ""}}), EntriesOf(record));
    // Merging a record into itself must end and change nothing.
    record.Merge(record);
    EXPECT_EQ(3u, record.size());

    // An empty record asks for nothing, so it is contained in all others.
    EXPECT_TRUE(record.Contains(QVProperty()));
    EXPECT_TRUE(record.Contains(MakeRecord({{"A", "1"}, {"C", ""}})));
    EXPECT_FALSE(record.Contains(MakeRecord({{"A", "2"}})));
    EXPECT_FALSE(record.Contains(MakeRecord({{"D", ""}})));  // absent is not the empty value
}

TEST(QVPropertyLookupTest, HasAllAndHasValues) {
    const QVProperty record = MakeRecord({{"A", "1"}, {"E", ""}});
    EXPECT_TRUE(record.HasAll({}));
    // HasAll asks for presence alone, so E with its empty value passes; HasValues below also
    // demands a non-empty value and rejects E.
    EXPECT_TRUE(record.HasAll({"A", "E"}));
    EXPECT_FALSE(record.HasAll({"A", "X"}));
    EXPECT_TRUE(record.HasValues(std::vector<QVString>{}));
    EXPECT_TRUE(record.HasValues(std::vector<QVString>{"A"}));
    EXPECT_FALSE(record.HasValues(std::vector<QVString>{"A", "E"}));
    // Empty pieces between the commas are ignored, which leaves A as the one key to check.
    EXPECT_TRUE(record.HasValues(",A,,"));
    EXPECT_TRUE(record.HasValues(""));
    EXPECT_FALSE(record.HasValues("A,X"));
    EXPECT_FALSE(record.HasValues("A, A"));  // pieces are not trimmed
}

TEST(QVPropertyChangeTest, TrimKeysLaterKeyWins) {
    QVProperty record = MakeRecord({{" A", "first"}, {"A ", "second"}, {"B", " b "}});
    // Values are left alone by this call: B still holds " b " until TrimAll runs.
    record.TrimKeys();
    // " A" < "A " in key order, so "A " is later and wins.
    EXPECT_EQ((Entries{{"A", "second"}, {"B", " b "}}), EntriesOf(record));
    record.TrimAll();
    EXPECT_EQ((Entries{{"A", "second"}, {"B", "b"}}), EntriesOf(record));
}

TEST(QVPropertyChangeTest, TrimValuesOnlyBlanks) {
    QVProperty record = MakeRecord({{"A", " \tx \r"}});
    record.TrimValues();
    // Trimming stops at the first byte that is not a blank. The leading blank goes, but the tab
    // stays, and the CR at the end protects the blank before it.
    EXPECT_EQ("\tx \r", record.Get("A"));
}

TEST(QVPropertyChangeTest, ReplaceInValues) {
    QVProperty record = MakeRecord({{"A", "aaaa"}, {"aa", "b"}});
    // Matches are taken from left to right and the result is not scanned again: "aaaa" becomes
    // "aa", not "a". The key "aa" is untouched because this works on values.
    record.ReplaceInValues("aa", "a");
    EXPECT_EQ((Entries{{"A", "aa"}, {"aa", "b"}}), EntriesOf(record));
}

TEST(QVPropertyChangeTest, KeepKeys) {
    QVProperty record = MakeRecord({{"A", "1"}, {"B", "2"}, {"C", "3"}});
    // The argument contributes its keys alone. Its values do not overwrite anything, and D is not
    // added.
    record.KeepKeysOf(MakeRecord({{"A", "x"}, {"C", "y"}, {"D", "z"}}));
    EXPECT_EQ((Entries{{"A", "1"}, {"C", "3"}}), EntriesOf(record));

    record = MakeRecord({{"A", "1"}, {"B", "2"}, {" C", "3"}});
    // The pieces are not trimmed, so " C" matches the key with the leading blank. The empty piece
    // and the absent X have no effect.
    record.KeepKeys("B,, C,X");
    EXPECT_EQ((Entries{{" C", "3"}, {"B", "2"}}), EntriesOf(record));
    // An empty list keeps no keys and therefore clears the record.
    record.KeepKeys("");
    EXPECT_TRUE(record.empty());
}

TEST(QVPropertyChangeTest, ToUpperKeysLaterKeyWins) {
    const QVProperty record = MakeRecord({{"A", "upper"}, {"a", "lower"}, {"中b", "gbk"}});
    // A and a both become A; a is later in key order, so its value remains. The result is a new
    // record, and the source keeps its three entries.
    EXPECT_EQ((Entries{{"A", "lower"}, {"中B", "gbk"}}), EntriesOf(record.ToUpperKeys()));
    EXPECT_EQ(3u, record.size());
}

// The descending list must have one flag for each key. The results are 0 when self is greater, 1
// when equal, 2 when smaller and 3 when no comparison is possible; a descending key swaps 0 and 2.
struct CompareCase {
    const char* name;
    Entries self;
    Entries other;
    std::vector<QVString> keys;
    std::vector<int> descending;
    int expected;
};

// Keys are compared in list order until one differs: with K equal on both sides, L decides "2"
// against "1" and gives 0. A flag of 7 acts like 1, since a non-zero flag means descending. A key
// missing on either side gives 3 and is not treated as an empty value.
const CompareCase kCompareCases[] = {
    {"NoKeys", {{"K", "a"}}, {{"K", "b"}}, {}, {}, 3},
    {"FlagCountDiffers", {{"K", "a"}, {"L", "a"}}, {{"K", "b"}, {"L", "b"}}, {"K", "L"}, {0}, 3},
    {"SelfLacksKey", {}, {{"K", "b"}}, {"K"}, {0}, 3},
    {"OtherLacksKey", {{"K", "a"}}, {}, {"K"}, {0}, 3},
    {"GreaterAscending", {{"K", "b"}}, {{"K", "a"}}, {"K"}, {0}, 0},
    {"GreaterDescending", {{"K", "b"}}, {{"K", "a"}}, {"K"}, {1}, 2},
    {"SmallerAscending", {{"K", "a"}}, {{"K", "b"}}, {"K"}, {0}, 2},
    {"SmallerDescending", {{"K", "a"}}, {{"K", "b"}}, {"K"}, {7}, 0},
    {"Equal", {{"K", "a"}}, {{"K", "a"}}, {"K"}, {0}, 1},
    {"SecondKeyDecides", {{"K", "a"}, {"L", "2"}}, {{"K", "a"}, {"L", "1"}}, {"K", "L"}, {0, 0}, 0},
    {"GbkAfterAscii", {{"K", "中"}}, {{"K", "z"}}, {"K"}, {0}, 0},
    {"PrefixSmaller", {{"K", "ab"}}, {{"K", "abc"}}, {"K"}, {0}, 2},
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class QVPropertyCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(QVPropertyCompareTest, OrdersByKeys) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.expected, MakeRecord(c.self).CompareByKeys(c.keys, c.descending, MakeRecord(c.other)));
}

INSTANTIATE_TEST_SUITE_P(, QVPropertyCompareTest, ::testing::ValuesIn(kCompareCases),
                         [](const auto& i) { return std::string(i.param.name); });

class QVPropertyFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return m_tmp.PathOf(name); }
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }

    // Declared before m_dir, whose initialiser calls it. The fixture's own member gives each test
    // a separate directory.
    ScopedTempDir m_tmp{"qvproperty"};
    const std::string m_dir = m_tmp.Path();
};

TEST_F(QVPropertyFileTest, SaveWritesOneLinePerEntry) {
    const QVProperty record = MakeRecord({{"B", "x\ny"}, {"A", "1"}, {"C", ""}});
    for (bool plusMode : {false, true}) {
        // Over a longer file: both modes truncate.
        const std::string path = WriteFile(plusMode ? "plus.txt" : "plain.txt", std::string(200, 'z'));
        ASSERT_TRUE(record.SaveFile(path, plusMode));
        // Both modes write the same bytes. The line separator stands between entries and not after
        // the last, so the file ends right after "C=".
        EXPECT_EQ("A=1\r\nB=x<+Nx7Ytsc/>y\r\nC=", ReadFileBytes(path));
    }
}

TEST_F(QVPropertyFileTest, SaveEmptyRecordGivesEmptyFile) {
    const std::string path = PathOf("empty.txt");
    ASSERT_TRUE(QVProperty().SaveFile(path, false));
    // Reading the path afterwards shows that saving an empty record leaves a file of no bytes.
    EXPECT_EQ("", ReadFileBytes(path));
}

TEST_F(QVPropertyFileTest, SaveFailures) {
    const QVProperty record = MakeRecord({{"A", "1"}});
    // Missing folders are not created by saving.
    EXPECT_FALSE(record.SaveFile(m_dir + "/missing/x.txt", false));
    EXPECT_FALSE(record.SaveFile(m_dir, false));
    // Opens fine, but no byte fits: the short write shows when the buffer is flushed.
    EXPECT_FALSE(record.SaveFile("/dev/full", false));
}

TEST_F(QVPropertyFileTest, LoadReadsLinesUpToNul) {
    // The length of 13 keeps the embedded NUL and what follows it; built from the bare literal,
    // the string would end at B=2 and the test would prove nothing.
    const std::string path = WriteFile("nul.txt", std::string("A=1\r\nB=2\0C=3", 13));
    QVProperty record;
    ASSERT_TRUE(record.LoadFile(path, true));
    EXPECT_EQ((Entries{{"A", "1"}, {"B", "2"}}), EntriesOf(record));
}

TEST_F(QVPropertyFileTest, LoadMergesOrReplaces) {
    const std::string path = WriteFile("merge.txt", " A = x<+Rx7Ytsc/>y \nbad\r\nB=2\r\n");
    QVProperty record = MakeRecord({{"A", "old"}, {"Z", "kept"}});
    // With false the file is merged: A is overwritten and Z stays. The unreadable line "bad" is
    // skipped and does not make the load fail. The same file loaded with true then removes Z.
    ASSERT_TRUE(record.LoadFile(path, false));
    EXPECT_EQ((Entries{{"A", "x\r\ny"}, {"B", "2"}, {"Z", "kept"}}), EntriesOf(record));
    ASSERT_TRUE(record.LoadFile(path, true));
    EXPECT_EQ((Entries{{"A", "x\r\ny"}, {"B", "2"}}), EntriesOf(record));
}

TEST_F(QVPropertyFileTest, SaveThenLoadRoundTrips) {
    const QVProperty record = MakeRecord({{"A", "1"}, {"B", "x\r\ny\nz"}, {"名称", "中文"}});
    const std::string path = PathOf("round.txt");
    // The record holds CRLF, LF and GBK text, since line breaks in values would otherwise be taken
    // for line ends on loading.
    ASSERT_TRUE(record.SaveFile(path, true));
    QVProperty loaded;
    ASSERT_TRUE(loaded.LoadFile(path, true));
    EXPECT_EQ(record, loaded);
}

TEST_F(QVPropertyFileTest, FailedLoadLeavesRecordUnchanged) {
    QVProperty record = MakeRecord({{"A", "1"}});
    // The replacing mode is used on purpose here: the old entries may be dropped only after the
    // file has been read.
    EXPECT_FALSE(record.LoadFile(m_dir + "/absent.txt", true));
    EXPECT_FALSE(record.LoadFile(m_dir, true));  // a folder opens but cannot be read
    EXPECT_EQ((Entries{{"A", "1"}}), EntriesOf(record));
}

TEST_F(QVPropertyFileTest, EmptyFileLoadsNothing) {
    const std::string path = WriteFile("zero.txt", "");
    QVProperty record = MakeRecord({{"A", "1"}});
    // An empty file is a success, unlike empty text given to ParseWithSeparator. Merging it
    // changes nothing, while replacing with it clears the record.
    ASSERT_TRUE(record.LoadFile(path, false));
    EXPECT_EQ(1u, record.size());
    ASSERT_TRUE(record.LoadFile(path, true));
    EXPECT_TRUE(record.empty());
}

TEST(QVPropertyConstantsTest, SharedTexts) {
    // These texts are part of the stored format. If a marker changed, line breaks in files already
    // saved would no longer be restored on reading.
    EXPECT_EQ(" ;", QVItemSeparator);
    EXPECT_EQ("\r\n", QVLineSeparator);
    EXPECT_EQ("<+Rx7Ytsc/>", QVCrlfMarker);
    EXPECT_EQ("<+Nx7Ytsc/>", QVLfMarker);
}

}  // namespace
