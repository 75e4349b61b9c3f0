/*
 * Checks that a delimited text is cut into a list of strings, joined back, searched and turned
 * into a vector of properties. Results are cast to the plain vector type, so order, count and
 * empty items are compared together. Calls on one object build on each other, so their order
 * within a test matters.
 */
#include "foundation/QVStringVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QVPropertyVector.h"

namespace {

using Items = std::vector<QVString>;

TEST(QVStringVectorTest, SplitsOnConstruction) {
    struct Case {
        std::string text, delimiter;
        bool keepEmpty;
        Items expected;
    } cases[] = {
        {"a;b;;c", ";", false, {"a", "b", "c"}},
        {"a;b;;c", ";", true, {"a", "b", "", "c"}},
        {"x\r\ny\n", "\r\n", true, {"x", "y", ""}},
        {"ab", "abc", false, {"ab"}},
        {"", ";", true, {}},
        {"abc", "", true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, static_cast<const Items&>(QVStringVector(c.text, c.delimiter, c.keepEmpty))) << c.text;
    }
}

// Empty text or an empty delimiter leaves the old items in place, unlike construction, where the
// same input gives an empty list.
TEST(QVStringVectorTest, SplitReplacesButEmptyInputKeeps) {
    QVStringVector items{"old1", "old2"};
    items.Split("", ";", true);
    items.Split("a;b", "", true);
    EXPECT_EQ((Items{"old1", "old2"}), static_cast<const Items&>(items));
    items.Split("a;b", ";", false);
    EXPECT_EQ((Items{"a", "b"}), static_cast<const Items&>(items));
    items.Split(";", ";", false);  // nothing but delimiters: the content is replaced by nothing
    EXPECT_TRUE(items.empty());
}

TEST(QVStringVectorTest, CountAndEnsureSize) {
    EXPECT_EQ(3u, QVStringVector(3).size());
    EXPECT_EQ("", QVStringVector(3)[2]);
    EXPECT_TRUE(QVStringVector(-2).empty());
    QVStringVector items{"a"};
    items.EnsureSize(3);
    EXPECT_EQ((Items{"a", "", ""}), static_cast<const Items&>(items));
    // A size below the current one, even a negative one, neither shrinks the list nor fails.
    items.EnsureSize(1);
    items.EnsureSize(-1);
    EXPECT_EQ(3u, items.size());
}

TEST(QVStringVectorTest, Join) {
    const QVStringVector items("a;b;;c", ";", true);
    // The flag asks for a delimiter after the last item too, so a, b, empty, c ends in a dash. An
    // empty list then still gives one dash.
    EXPECT_EQ("a-b--c-", items.Join("-", true));
    EXPECT_EQ("a-b--c", items.Join("-", false));
    EXPECT_EQ("", QVStringVector().Join("-", false));
    EXPECT_EQ("-", QVStringVector().Join("-", true));
    EXPECT_EQ("abc", (QVStringVector{"a", "b", "c"}.Join("", true)));
}

// The 5000 items and their commas come to 43,890 bytes, and the expected text is built separately
// by plain appending.
TEST(QVStringVectorTest, JoinCrossesBufferBlocks) {
    QVStringVector items;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        items.push_back("item" + std::to_string(i));
        expected += items.back() + ",";
    }
    EXPECT_EQ(expected, items.Join(",", true));
}

// Matching is exact: case and trailing blanks count, and the first of two equal items wins.
TEST(QVStringVectorTest, IndexOfAndContains) {
    const QVStringVector items{"a", "B", "a", "中文"};
    EXPECT_EQ(0, items.IndexOf("a"));
    EXPECT_EQ(3, items.IndexOf("中文"));
    EXPECT_EQ(-1, items.IndexOf("b"));
    EXPECT_EQ(-1, items.IndexOf("a "));
    EXPECT_TRUE(items.Contains("B"));
    EXPECT_FALSE(items.Contains(""));
}

TEST(QVStringVectorTest, ToPropertyVector) {
    QVPropertyVector out(std::string("OLD=1"), " ;", "\r\n");
    const QVStringVector items{"x", "", "x"};
    items.ToPropertyVector(out, "");
    ASSERT_EQ(1u, out.size());  // an empty key changes nothing
    items.ToPropertyVector(out, "ACCNBR");
    // Three properties for three items means the OLD entry was replaced, not added to. The empty
    // item still gets its key, which Has confirms.
    ASSERT_EQ(3u, out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(1u, out[i].size());
        EXPECT_EQ(items[i], out[i].Get("ACCNBR"));
        EXPECT_TRUE(out[i].Has("ACCNBR"));
    }
}

}  // namespace
