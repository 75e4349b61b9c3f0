/*
 * Checks how a record list removes, finds, filters, sorts and changes its records, and how it
 * tests them for values. MakeList builds the list from literal data, one method runs on it, and
 * the result is read back through RecordsOf for whole records or Column for one key. Tests that
 * need several results from one list work on copies, because removing and sorting change the list
 * in place. Much of the data turns on one distinction: a record without a key is not always
 * treated like a record whose value for that key is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "support/PropertyData.h"

namespace {

using testsupport::Entries;
using testsupport::MakeList;
using testsupport::MakeRecord;
using testsupport::Records;
using testsupport::RecordsOf;

// The values of key, record by record ("-" for a record without it).
std::vector<std::string> Column(const QVPropertyVector& list, const std::string& key) {
    // A key that is present with an empty value gives "", so the tests can tell it from an absent
    // key. A stored value "-" would look absent, so data read through here must not contain one.
    std::vector<std::string> out;
    for (const QVProperty& record : list) out.push_back(record.Has(key) ? record.Get(key) : "-");
    return out;
}

TEST(RecordRemovalTest, RemoveWhereNeedsThePresentKey) {
    // The first call takes out only the second record, which has K with an empty value. The second
    // takes out both records with K=a, although one of them also holds L, so further entries do
    // not protect a record.
    QVPropertyVector list = MakeList({{{"K", "a"}}, {{"K", ""}}, {{"X", "1"}}, {{"K", "a"}, {"L", "b"}}});
    list.RemoveWhere("K", "");
    EXPECT_EQ(3u, list.size());  // a record without K is not one with K empty
    list.RemoveWhere("K", "a");
    EXPECT_EQ((Records{{{"X", "1"}}}), RecordsOf(list));
}

TEST(RecordRemovalTest, RemoveMatchingByMode) {
    const QVPropertyVector list =
        MakeList({{{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "3"}}, {{"A", "9"}, {"B", "2"}}, {{"C", "1"}}});
    // With this pattern mode 1 removes only A=1, B=2. Mode 0 also removes A=1, B=3 for its A and
    // A=9, B=2 for its B, which leaves the record with C alone. Modes 2 and -1 remove nothing, so
    // a mode outside 0 and 1 must leave the list as it is.
    const QVProperty pattern = MakeRecord({{"A", "1"}, {"B", "2"}});
    struct Case {
        int mode;
        std::vector<std::string> leftA;
    } cases[] = {
        {1, {"1", "9", "-"}},  // only the record holding the whole pattern
        {0, {"-"}},            // every record holding one of its entries
        {2, {"1", "1", "9", "-"}},
        {-1, {"1", "1", "9", "-"}},
    };
    for (const Case& c : cases) {
        // Removal changes the list itself, so each mode starts from a fresh copy of the four
        // records.
        QVPropertyVector copy = list;
        copy.RemoveMatching(pattern, c.mode);
        EXPECT_EQ(c.leftA, Column(copy, "A")) << "mode " << c.mode;
    }
}

TEST(RecordRemovalTest, RemoveMissingKeysHandsThemBack) {
    QVPropertyVector list = MakeList({{{"A", "1"}, {"B", ""}}, {{"A", "2"}}, {{"B", "3"}}, {{"A", "4"}, {"B", "4"}}});
    // The old entry shows that the output list is replaced: it must be gone when the removed
    // records are compared below.
    QVPropertyVector removed = MakeList({{{"OLD", "x"}}});
    // A record stays only if it has both keys. The first one stays with B empty, because presence
    // counts here and not the value; the result 2 is the number of records removed.
    EXPECT_EQ(2, list.RemoveMissingKeys({"A", "B"}, &removed));
    EXPECT_EQ((std::vector<std::string>{"1", "4"}), Column(list, "A"));
    EXPECT_EQ((Records{{{"A", "2"}}, {{"B", "3"}}}), RecordsOf(removed));
    // The two records left both have A, so nothing goes; neither has Z, so the next call removes
    // both. A null output pointer means the removed records are not handed back.
    EXPECT_EQ(0, list.RemoveMissingKeys({"A"}, nullptr));
    EXPECT_EQ(2, list.RemoveMissingKeys({"Z"}, nullptr));
    EXPECT_TRUE(list.empty());
}

TEST(RecordRemovalTest, RemoveKeys) {
    QVPropertyVector list = MakeList({{{"A", "1"}, {"B", "2"}, {"C", "3"}}, {{"B", "4"}}});
    list.RemoveKey("B");
    // The second record held nothing but B and stays as an empty record: removing keys never
    // shortens this list. The unknown key Z below is passed over.
    EXPECT_EQ((Records{{{"A", "1"}, {"C", "3"}}, {}}), RecordsOf(list));
    list.RemoveKeys({"A", "C", "Z"});
    EXPECT_EQ((Records{{}, {}}), RecordsOf(list));
}

TEST(RecordSearchTest, FindByKeys) {
    // The key list is split at commas and empty parts are skipped, so ",A,," searches by A alone
    // and gives the first match, 0. A list with no name left, such as "" or ",,", finds nothing
    // instead of matching everything. An empty probe record asks for an empty A, which no record
    // here has.
    const QVPropertyVector list =
        MakeList({{{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "3"}, {"C", "x"}}, {{"A", "1"}}});
    struct Case {
        std::string keyList;
        Entries record;
        int expected;
    } cases[] = {
        {"A,B", {{"A", "1"}, {"B", "3"}}, 1},
        {",A,,", {{"A", "1"}, {"B", "3"}}, 0},
        {"A,B", {{"A", "1"}}, 2},  // an absent key reads as the empty text on both sides
        {"A,B", {{"A", "2"}}, -1},
        {"", {{"A", "1"}}, -1},
        {",,", {{"A", "1"}}, -1},
        {"A", {}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, list.FindByKeys(c.keyList, MakeRecord(c.record))) << c.keyList;
    EXPECT_EQ(-1, QVPropertyVector().FindByKeys("A", MakeRecord({{"A", "1"}})));
}

TEST(RecordSearchTest, FindAndFindFrom) {
    const QVPropertyVector list = MakeList({{{"K", "abc"}, {"L", "1"}}, {{"K", "b"}}, {{"K", "xbz"}, {"L", "1"}}});
    EXPECT_EQ(2, list.Find("K", "xbz", "L", "1"));
    // The second record has no L at all, yet it matches the empty text: this search reads an
    // absent key as empty, unlike RemoveWhere.
    EXPECT_EQ(1, list.Find("K", "b", "L", ""));
    EXPECT_EQ(-1, list.Find("K", "b", "L", "1"));

    // Without exact, a value matches if it contains the text: "b" from 0 finds "abc" at 0, while
    // the exact search passes on to 1. The empty text is contained in any value, so it matches
    // right at the start index, but as an exact value it is not found. A start of 3, the list
    // size, or far beyond it gives -1; 4000000000 does not fit a signed 32-bit int, so the index
    // must not be narrowed to one before the range check.
    struct Case {
        std::string value;
        unsigned start;
        bool exact;
        int expected;
    } cases[] = {
        {"b", 0, true, 1},  {"b", 0, false, 0}, {"b", 1, false, 1}, {"b", 2, false, 2}, {"q", 0, false, -1},
        {"", 1, false, 1},  {"", 0, true, -1},  {"b", 3, false, -1}, {"b", 4000000000u, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, list.FindFrom("K", c.value, c.start, c.exact)) << c.value << " " << c.start;
    }
    EXPECT_EQ(-1, QVPropertyVector().FindFrom("K", "", 0, false));
}

TEST(RecordSearchTest, FilterKeepsOrder) {
    const QVPropertyVector list =
        MakeList({{{"T", "1"}, {"N", "a"}}, {{"T", "2"}, {"N", "b"}}, {{"T", "1"}, {"N", "c"}}});
    // The flag chooses which side is kept: true gives the matching records a and c, false gives
    // the rest, b. An empty pattern asks for nothing, so each of the three records matches it.
    const QVProperty pattern = MakeRecord({{"T", "1"}});
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), Column(list.Filter(pattern, true), "N"));
    EXPECT_EQ((std::vector<std::string>{"b"}), Column(list.Filter(pattern, false), "N"));
    EXPECT_EQ(3u, list.Filter(QVProperty(), true).size());
}

// One row of the sort table. The flags in descending belong to the keys by position, 0 for
// ascending and 1 for descending. The expected order is given as the K column, in which "-" stands
// for a record without K.
struct SortCase {
    const char* name;
    Records records;
    std::vector<QVString> keys;
    std::vector<int> descending;
    std::vector<std::string> expectedK;
};

// Records without the key come last in both directions and keep their order among themselves. The
// bytes of 中 lie above 0x7F, so they must compare as unsigned to sort after "z"; as signed values
// they would be negative and come first. The row with no flags fixes an exact result of two swaps:
// a b c becomes c b a, then b c a. A different sorting algorithm would change that row even if the
// properly flagged rows still passed.
const SortCase kSortCases[] = {
    {"Ascending", {{{"K", "b"}}, {{"K", "a"}}, {{"X", "z"}}, {{"K", "c"}}}, {"K"}, {0}, {"a", "b", "c", "-"}},
    {"Descending", {{{"K", "b"}}, {{"K", "a"}}, {{"X", "z"}}, {{"K", "c"}}}, {"K"}, {1}, {"c", "b", "a", "-"}},
    {"LackingKeepTheirOrder",
     {{{"X", "1"}}, {{"K", "b"}}, {{"X", "2"}}, {{"K", "a"}}},
     {"K"},
     {0},
     {"a", "b", "-", "-"}},
    {"GbkAfterAscii", {{{"K", "中"}}, {{"K", "z"}}, {{"K", "A"}}}, {"K"}, {0}, {"A", "z", "中"}},
    // Without a comparable flag list the selection still swaps: first with last, then on.
    {"FlagCountWrong", {{{"K", "a"}}, {{"K", "b"}}, {{"K", "c"}}}, {"K"}, {}, {"b", "c", "a"}},
    {"Empty", {}, {"K"}, {0}, {}},
    {"One", {{{"K", "a"}}}, {"K"}, {0}, {"a"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SortCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class RecordSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(RecordSortTest, SortsByKeys) {
    const SortCase& c = GetParam();
    QVPropertyVector list = MakeList(c.records);
    list.SortByKeys(c.keys, c.descending);
    EXPECT_EQ(c.expectedK, Column(list, "K"));
}

// With the empty prefix the tests are called RecordSortTest.SortsByKeys/Ascending and so on. The
// row names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, RecordSortTest, ::testing::ValuesIn(kSortCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RecordSortFormsTest, SeveralKeysAndFlagForms) {
    const QVPropertyVector list = MakeList({{{"D", "2"}, {"N", "a"}},
                                            {{"D", "1"}, {"N", "b"}},
                                            {{"D", "2"}, {"N", "c"}},
                                            {{"D", "1"}, {"N", "a"}}});
    const std::vector<QVString> keys{"D", "N"};

    QVPropertyVector byVector = list;
    // D ascending puts the two records with D=1 first; N descending then orders each group, b
    // before a and c before a.
    byVector.SortByKeys(keys, std::vector<int>{0, 1});
    EXPECT_EQ((std::vector<std::string>{"1", "1", "2", "2"}), Column(byVector, "D"));
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c", "a"}), Column(byVector, "N"));

    const int flags[] = {0, 1};
    QVPropertyVector byArray = list;
    // The array form is compared with the vector form, whose order was checked against literal
    // values just above.
    byArray.SortByKeys(keys, flags);
    EXPECT_EQ(RecordsOf(byVector), RecordsOf(byArray));

    QVPropertyVector allDescending = list;
    // A single number applies to all keys: D descending gives the group 2 first, with N as c, a,
    // then the group 1 with b, a.
    allDescending.SortByKeys(keys, 1);
    EXPECT_EQ((std::vector<std::string>{"c", "a", "b", "a"}), Column(allDescending, "N"));

    QVPropertyVector oneKey = list;
    oneKey.SortByKey("N", 0);
    EXPECT_EQ((std::vector<std::string>{"a", "a", "b", "c"}), Column(oneKey, "N"));

    QVPropertyVector noFlags = list;
    // The cast selects the pointer form. Only the size is checked, so the resulting order is left
    // open and no test relies on it.
    noFlags.SortByKeys(keys, static_cast<const int*>(nullptr));
    EXPECT_EQ(4u, noFlags.size());
}

TEST(RecordChangeTest, ReplaceInValuesCountsRecords) {
    QVPropertyVector list = MakeList({{{"A", "a-b"}}, {{"B", "-"}}, {}});
    // The result counts the records visited and not the replacements: it is 3, although only two
    // values change and the last record is empty.
    EXPECT_EQ(3, list.ReplaceInValues("-", "+"));
    EXPECT_EQ((Records{{{"A", "a+b"}}, {{"B", "+"}}, {}}), RecordsOf(list));
}

TEST(RecordChangeTest, ToPropertyMapsTwoFields) {
    const QVPropertyVector list = MakeList({{{"K", "a"}, {"V", "1"}}, {{"V", "2"}}, {{"K", "a"}, {"V", "3"}}});
    QVProperty out = MakeRecord({{"OLD", "x"}});
    // Each record gives one entry, K naming it and V filling it. The record without K lands under
    // the empty name, and the later K=a overwrites the value 1 with 3. The result counts three
    // records although only two entries remain, and the old entry is gone.
    EXPECT_EQ(3, list.ToProperty(out, "K", "V"));
    EXPECT_EQ(MakeRecord({{"", "2"}, {"a", "3"}}), out);
    EXPECT_EQ((Records{{{"K", "a"}, {"V", "1"}}, {{"V", "2"}}, {{"K", "a"}, {"V", "3"}}}), RecordsOf(list));
}

TEST(RecordChangeTest, ToPropertyIntoOneOfTheRecords) {
    QVPropertyVector list = MakeList({{{"K", "a"}, {"V", "1"}}, {{"K", "b"}, {"V", "2"}}});
    // The target is one of the sources. The entries must be gathered before the target is
    // overwritten, otherwise K=a, V=1 would be lost before it was read.
    EXPECT_EQ(2, list.ToProperty(list[0], "K", "V"));
    EXPECT_EQ(MakeRecord({{"a", "1"}, {"b", "2"}}), list[0]);
}

TEST(RecordChangeTest, FillFromAlternatives) {
    QVPropertyVector list = MakeList({{{"T", "t"}, {"A2", "y"}},
                                      {{"A1", ""}, {"A2", "y"}},
                                      {{"T", ""}, {"A1", "x"}, {"A2", "y"}},
                                      {{" ", "blank"}},
                                      {{"A1", ""}}});
    // The first alternative with a value wins, and only where T is absent or empty. The second
    // record passes over the empty A1 and takes y from A2; the third takes x from A1. A blank name
    // is no alternative, so the fourth record gets no T. The fifth has only an empty A1 and also
    // stays without T instead of gaining an empty one.
    list.FillFromAlternatives("T", {" ", "A1", "A2"});
    EXPECT_EQ((std::vector<std::string>{"t", "y", "x", "-", "-"}), Column(list, "T"));
    // The values are copied and not moved: A1 still holds its x.
    EXPECT_EQ((std::vector<std::string>{"-", "", "x", "-", ""}), Column(list, "A1"));

    QVPropertyVector unchanged = MakeList({{{" ", ""}, {"A", "1"}}});
    // A blank target name makes the call do nothing, even though the record has an entry of that
    // name and A could fill it.
    unchanged.FillFromAlternatives(" ", {"A"});
    EXPECT_EQ((Records{{{" ", ""}, {"A", "1"}}}), RecordsOf(unchanged));
}

TEST(RecordChangeTest, FillFromAlternativesGroups) {
    QVPropertyVector list = MakeList({{{"A", ""}, {"B", ""}, {"C", "c"}, {"E", "e"}}, {{"D", ""}, {"B", "b"}}});
    // Commas separate groups; within a group the first name is the target and the others are its
    // alternatives. Empty names are dropped, so "|D|E" fills D from E, and the groups "" and "|"
    // do nothing. In the first record A passes over the empty B and takes c, and D takes e. In the
    // second A takes b, while D stays empty because there is no E.
    list.FillFromAlternatives(",A|B|C,,|D|E,|,");
    EXPECT_EQ((std::vector<std::string>{"c", "b"}), Column(list, "A"));
    EXPECT_EQ((std::vector<std::string>{"e", ""}), Column(list, "D"));

    QVPropertyVector same = list;
    same.FillFromAlternatives("  ");
    EXPECT_EQ(RecordsOf(list), RecordsOf(same));
}

TEST(RecordCheckTest, AllHaveValues) {
    const QVPropertyVector list = MakeList({{{"A", "1"}, {"B", "2"}}, {{"A", "3"}, {"B", ""}}});
    // The vector type is written out because a braced list alone could also fit the form that
    // takes text.
    EXPECT_TRUE(list.AllHaveValues(std::vector<QVString>{"A"}));
    EXPECT_FALSE(list.AllHaveValues(std::vector<QVString>{"A", "B"}));
    // No keys, or no records as in the last check, gives false and not a vacuous true. In the text
    // form the empty part after "A," is skipped.
    EXPECT_FALSE(list.AllHaveValues(std::vector<QVString>{}));
    EXPECT_TRUE(list.AllHaveValues("A,"));
    EXPECT_FALSE(list.AllHaveValues("A,B"));
    EXPECT_FALSE(list.AllHaveValues(""));
    EXPECT_FALSE(QVPropertyVector().AllHaveValues("A"));
}

TEST(RecordCheckTest, SwapChecksIndexes) {
    QVPropertyVector list = MakeList({{{"K", "a"}}, {{"K", "b"}}});
    // Swapping a record with itself is refused like an index out of range, so false does not
    // always mean a bad index. The larger index may come first.
    EXPECT_FALSE(list.Swap(0, 0));
    EXPECT_FALSE(list.Swap(0, 2));
    EXPECT_FALSE(list.Swap(5, 1));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Column(list, "K"));
    EXPECT_TRUE(list.Swap(1, 0));
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Column(list, "K"));
}

}  // namespace
