/*
 * Fixes the exact results of the QVString text helpers and of the free functions beside them:
 * splitting, replacing, trimming, padding, tag lookup, number conversion and double-byte handling.
 * Most tests run a table of inputs through one call and name the input on failure. Splitting and
 * replacing exist both as a member and as a free function, and each case goes through both, so the
 * two must stay in step. Texts with NUL bytes are built with an explicit length, since a plain
 * literal would end at the first NUL. The last test covers the message carried by TException.
 */
#include "foundation/QVString.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/TException.h"

namespace {

using Pieces = std::vector<QVString>;

struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    bool keepEmpty;
    Pieces expected;
};

// Line-break delimiters follow line rules, not plain matching: with "\r\n" a lone "\n" also ends a
// line, and with "\n" or "\r\n" one "\r" just before the break is dropped. Thus "x\r\r\ny" gives
// "x\r" and "y". Text shorter than the delimiter comes back whole before those rules apply, which
// is why "\n" cut by "\r\n" stays "\n". An empty text or an empty delimiter yields no pieces, even
// when empty ones are kept.
const SplitCase kSplitCases[] = {
    {"DropsEmpty", "a,,b,", ",", false, {"a", "b"}},
    {"KeepsEmpty", "a,,b,", ",", true, {"a", "", "b", ""}},
    {"LoneDelimiterKeepsTwo", ",", ",", true, {"", ""}},
    {"LoneDelimiterDropsAll", ",", ",", false, {}},
    {"ShorterThanDelimiter", "ab", "abc", false, {"ab"}},
    {"EmptyText", "", ",", true, {}},
    {"EmptyDelimiter", "abc", "", true, {}},
    {"MultiByteDelimiter", "a ;b ;;c", " ;", true, {"a", "b", ";c"}},
    {"CrLfLines", "x\r\ny\n\nz", "\r\n", false, {"x", "y", "z"}},
    {"CrLfLinesKeepEmpty", "x\r\ny\n\nz", "\r\n", true, {"x", "y", "", "z"}},
    {"OnlyOneCrDropped", "x\r\r\ny", "\r\n", false, {"x\r", "y"}},
    {"LoneLfShorterThanCrLf", "\n", "\r\n", true, {"\n"}},
    {"TrailingLineBreakKeepEmpty", "a\nb\n", "\n", true, {"a", "b", ""}},
    {"TrailingLineBreakDropEmpty", "a\nb\n", "\n", false, {"a", "b"}},
    {"CrInsideLineStays", "a\rb\nc", "\n", false, {"a\rb", "c"}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsAsTheRulesSay) {
    const SplitCase& c = GetParam();
    // The member and the free function share one expectation, so a change of rule has to reach
    // both.
    EXPECT_EQ(c.expected, QVString(c.text).Split(c.delimiter, c.keepEmpty));
    EXPECT_EQ(c.expected, Split(c.text, c.delimiter, c.keepEmpty));
}

INSTANTIATE_TEST_SUITE_P(, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SplitLinesTest, AppendsToWhatIsThere) {
    Pieces out{"old"};
    SplitLines("a\r\nb", out, false);
    // Empty text adds no piece even though empty lines are to be kept, and the earlier entries
    // remain.
    SplitLines("", out, true);
    EXPECT_EQ((Pieces{"old", "a", "b"}), out);
}

TEST(ReplaceTest, NonOverlappingAndNoRescan) {
    // The search goes on behind each match and never looks at inserted text: "aaaa" holds two
    // separate "aa", giving "aa" and not "a", and "xyx" grows to "xxyxx" without looping. An empty
    // search text changes nothing.
    struct Case { std::string text, from, to, expected; } cases[] = {
        {"aaaa", "aa", "a", "aa"},
        {"abc", "", "x", "abc"},
        {"<a><b>", "><", ">\r\n<", "<a>\r\n<b>"},
        {"xyx", "x", "xx", "xxyxx"},
        {"none", "z", "y", "none"},
        {std::string("a\0b", 3), std::string("\0", 1), "-", "a-b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, QVString(c.text).Replace(c.from, c.to)) << c.text;
        EXPECT_EQ(c.expected, ReplaceAll(c.text, c.from, c.to)) << c.text;
    }
}

TEST(ReplaceTest, LongTextCrossesBufferBlocks) {
    // The 60000 bytes hold 19999 places where "><" occurs, each growing by two bytes, so the
    // result is 99998 bytes long. A match lost or doubled anywhere along the way would show.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<a>";
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += i == 0 ? "<a>" : "\r\n<a>";
    EXPECT_EQ(expected, QVString(text).Replace("><", ">\r\n<"));
}

// One pass leaves the pair its taking out joins; the other takes pairs out until none is left.
TEST(LineBreakTest, OnePassOrUntilNoneIsLeft) {
    // Only the pair "\r\n" counts as a line break, so a lone "\r" or "\n" stays in both variants.
    // In "\r\r\n\n" the inner pair goes first and the outer two bytes then form a new one.
    const struct {
        const char* text;
        const char* onePass;
        const char* untilNone;
    } cases[] = {
        {"a\r\nb\r\n", "ab", "ab"},
        {"\r\r\n\n", "\r\n", ""},
        {"a\rb\nc", "a\rb\nc", "a\rb\nc"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.onePass, WithoutLineBreaks(c.text)) << c.text;
        EXPECT_EQ(c.untilNone, WithoutAnyLineBreak(c.text)) << c.text;
    }
}

TEST(TrimTest, BlanksOnlyAndChosenBytes) {
    EXPECT_EQ("a b", QVString("  a b  ").Trim());
    // The tab stays because only spaces are trimmed here.
    EXPECT_EQ("\ta ", QVString("\ta ").TrimLeft());
    EXPECT_EQ("\ta", QVString("\ta ").TrimRight());
    EXPECT_EQ("", QVString("   ").Trim());
    EXPECT_EQ("120", QVString("00120").TrimLeftChar('0'));
    EXPECT_EQ("1.5", QVString("1.500").TrimRightChar('0'));
    EXPECT_EQ("", QVString("000").TrimRightChar('0'));
}

TEST(TrimTokensTest, RemovesFirstMatchingTokenRepeatedly) {
    // The second argument picks the side: 0 left, 1 right, 2 both, and 3 leaves the text alone.
    // After each removal the tokens are tried again from the first one. From the left,
    // "abacab\r\n" loses "ab", then "a", and stops at "c"; from the right it loses "\r\n", then
    // "ab". The empty token is passed over, as it would match without shortening the text.
    const std::vector<QVString> tokens{"", "ab", "a", "\r\n"};
    EXPECT_EQ("cab\r\n", QVString("abacab\r\n").TrimTokens(tokens, 0));
    EXPECT_EQ("abac", QVString("abacab\r\n").TrimTokens(tokens, 1));
    EXPECT_EQ("c", QVString("abacab\r\n").TrimTokens(tokens, 2));
    EXPECT_EQ("abacab\r\n", QVString("abacab\r\n").TrimTokens(tokens, 3));
    EXPECT_EQ("", QVString("aaa").TrimTokens(tokens, 0));
}

TEST(CaseTest, AsciiLettersOnly) {
    // These bytes must pass through unchanged, since altering either one would make a different
    // character.
    const std::string gbk = "\xD6\xD0";  // one Chinese character
    EXPECT_EQ("ABC1" + gbk, QVString("aBc1" + gbk).ToUpper());
    EXPECT_EQ("abc1" + gbk, QVString("aBC1" + gbk).ToLower());
}

TEST(PadTest, PadsNeverCuts) {
    // The last argument is true to fill on the right and false to fill on the left. A width below
    // the current length, negative ones included, returns the text as it is.
    EXPECT_EQ("007", QVString("7").Pad(3, '0', false));
    EXPECT_EQ("7  ", QVString("7").PadTo(3, ' ', true));
    EXPECT_EQ("1234", QVString("1234").Pad(3, '0', false));
    EXPECT_EQ("1", QVString("1").Pad(-5, '0', false));
    EXPECT_EQ("xx", PadString("", 2, 'x', true));
}

TEST(RepeatTest, IgnoresOwnTextAndMayExceedWidth) {
    EXPECT_EQ("----", QVString("abc").Repeat(4, "-", true));
    // Whole copies are added until the width is reached, so width 5 with "ab" takes three copies
    // and gives six bytes. The flag does not change this: width 3 with "cd" and false gives four.
    // A zero width or an empty unit gives an empty result.
    EXPECT_EQ("ababab", QVString().Repeat(5, "ab", true));
    EXPECT_EQ("", QVString().Repeat(0, "-", true));
    EXPECT_EQ("", QVString().Repeat(3, "", true));
    EXPECT_EQ("cdcd", QVString().Repeat(3, "cd", false));
}

TEST(SubstrTest, StandardRules) {
    EXPECT_EQ("bc", QVString("abc").Substr(1, 10));
    // A start equal to the length is still valid and gives an empty text; one past that throws.
    EXPECT_EQ("", QVString("abc").Substr(3, 1));
    EXPECT_THROW(QVString("abc").Substr(4, 1), std::out_of_range);
}

TEST(GetStringBetweenTest, FirstTagsOnly) {
    // Both tags are looked up from the start of the text, so an end tag standing before the start
    // tag gives an empty result even when a proper pair follows. A missing or empty tag also gives
    // an empty result. With keep set, the tags are part of the result.
    struct Case { std::string text, start, end; bool keep; std::string expected; } cases[] = {
        {"<A>1</A>", "<A>", "</A>", false, "1"},
        {"<A>1</A>", "<A>", "</A>", true, "<A>1</A>"},
        {"</A><A>1</A>", "<A>", "</A>", false, ""},
        {"<A>1", "<A>", "</A>", false, ""},
        {"", "<A>", "</A>", false, ""},
        {"<A>1</A>", "", "</A>", false, ""},
        {"<KPXDATA><X>1</X></KPXDATA><KPXDATA>2</KPXDATA>", "<KPXDATA>", "</KPXDATA>", false, "<X>1</X>"},
        // The end tag begins inside the start tag: the rest of the text.
        {"abcdef", "abc", "bcd", false, "def"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, QVString(c.text).GetStringBetween(c.start, c.end, c.keep)) << c.text;
    }
}

// The whole text is searched: a KPXDATA block is neither needed nor preferred.
TEST(TagTextTest, FirstElementAnywhereWithoutTags) {
    // The closing bracket is part of the match, so "Key" does not stop at <KeyId>. An element that
    // is missing, unclosed or empty gives the same empty text, so callers cannot tell these apart.
    // As above, a stray end tag in front hides a later element.
    struct Case { std::string text, tag, expected; } cases[] = {
        {"<R><head><code>0</code></head></R>", "code", "0"},
        {"<message>a</message><message>b</message>", "message", "a"},
        {"<KPXDATA><A>1</A></KPXDATA>", "A", "1"},
        {"<A>0</A><KPXDATA><A>1</A></KPXDATA>", "A", "0"},
        {"<Key>k</Key><KeyId>7</KeyId>", "KeyId", "7"},
        {"<KeyId>7</KeyId><Key>k</Key>", "Key", "k"},
        {"</A><A>1</A>", "A", ""},
        {"<A>1", "A", ""},
        {"<A></A>", "A", ""},
        {"<B>1</B>", "A", ""},
        {"<NAM>张三</NAM>", "NAM", "张三"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, TagText(c.text, c.tag)) << c.text;
}

TEST(DoubleByteTest, FindSkipsMatchesInsideCharacters) {
    // 0xB0 0xA1 is one character; "\xA1" alone at position 1 is its second byte.
    const QVString text("\xB0\xA1" "a\xA1");
    // The search steps over B0 A1 as one unit, then over "a", and finds the last byte at position
    // 3. Positions are counted in bytes, not characters.
    EXPECT_EQ(3, text.FindMultiByte("\xA1"));
    EXPECT_EQ(2, text.FindMultiByte("a"));
    EXPECT_EQ(0, text.FindMultiByte(""));
    EXPECT_EQ(-1, QVString("\xB0\xA1").FindMultiByte("\xA1"));
}

TEST(DoubleByteTest, SafeCutNeverSplitsACharacter) {
    const QVString text("ab\xB0\xA1" "c");
    // The bytes are a, b, B0, A1, c. A cut at 3 would fall between B0 and A1, so it moves back to
    // 2, while 4 lies behind the whole character. Limits beyond the text are reduced to its length
    // of 5, and negative ones become 0.
    EXPECT_EQ(2, text.SafeCutLength(3));
    EXPECT_EQ(4, text.SafeCutLength(4));
    EXPECT_EQ(5, text.SafeCutLength(9));
    EXPECT_EQ(1, text.SafeCutLength(1));
    EXPECT_EQ(0, text.SafeCutLength(-1));
}

TEST(TestsTest, ByteClassesAndRuns) {
    // Empty text passes, so a caller that needs at least one digit has to check the length too.
    EXPECT_TRUE(QVString("").IsDigits());
    EXPECT_TRUE(QVString("0123").IsDigits());
    EXPECT_FALSE(QVString("12a").IsDigits());
    EXPECT_TRUE(QVString("aZ9").IsAlnum());
    EXPECT_FALSE(QVString("a-9").IsAlnum());
    EXPECT_FALSE(QVString("\xB0\xA1").IsAlnum());
    // Both bounds are inclusive.
    EXPECT_TRUE(QVString("abc").LengthBetween(3, 3));
    EXPECT_FALSE(QVString("abc").LengthBetween(4, 9));
    // True counts from the left end and false from the right; the run stops at the first other
    // byte.
    EXPECT_EQ(3, QVString("000120").CountRun('0', true));
    EXPECT_EQ(0, QVString("000120").CountRun('1', true));
    EXPECT_EQ(1, QVString("000120").CountRun('0', false));
}

TEST(TestsTest, SumBytesIsFourBigEndianBytes) {
    // 97 + 98 + 99 is 294, or 0x126, stored with the highest byte first.
    EXPECT_EQ(std::string("\x00\x00\x01\x26", 4), QVString("abc").SumBytes());
    EXPECT_EQ(std::string(4, '\0'), QVString("").SumBytes());
    // Bytes count as unsigned: 255 + 255 is 510, or 0x1FE.
    EXPECT_EQ(std::string("\x00\x00\x01\xFE", 4), QVString("\xFF\xFF").SumBytes());
}

TEST(NumbersTest, ReadsLikeTheCLibrary) {
    // Reading skips leading white space and stops at the first byte that does not fit, so "12abc"
    // gives 12 and "abc" gives 0. A 0x prefix in either case switches to hexadecimal, where
    // 0xFFFFFFFF keeps its 32-bit pattern and becomes -1 instead of saturating.
    struct Case { std::string text; long expected; } cases[] = {
        {"0x1A", 26},          {"0X1a", 26},        {" -12", -12},       {"abc", 0},
        {"12abc", 12},         {"", 0},             {"0x", 0},           {"0xFFFFFFFF", -1},
        {"+7", 7},             {"\t\n 42", 42},     {"0xG1", 0},         {"x12", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        // Decimal overflow saturates at the 32-bit limits.
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, QVString(c.text).ToLong()) << c.text;
        EXPECT_EQ(static_cast<int>(c.expected), QVString(c.text).ToInt()) << c.text;
    }
    EXPECT_DOUBLE_EQ(1.5, QVString(" 1.5e0x").ToDouble());
    EXPECT_DOUBLE_EQ(-0.25, QVString("-.25").ToDouble());
    EXPECT_DOUBLE_EQ(0.0, QVString("abc").ToDouble());
}

TEST(NumbersTest, ToText) {
    EXPECT_EQ("-15", IntToString(-15));
    EXPECT_EQ("0", IntToString(0));
    // With zero decimals the point is still written, so 7.0 becomes "7.". Values below one keep a
    // leading zero, and -0.001 at two decimals keeps its sign as "-0.00".
    struct Case { double value; int decimals; std::string expected; } cases[] = {
        {1.5, 2, "1.50"}, {0.25, 3, "0.250"}, {-2.5, 1, "-2.5"}, {0, 2, "0.00"},
        {0.05, 2, "0.05"}, {7.0, 0, "7."},    {0.2, 0, "0."},    {-0.001, 2, "-0.00"},
        {1234567.891, 2, "1234567.89"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, DoubleToString(c.value, c.decimals)) << c.value;
}

TEST(ToWideTest, ReadsAnsiAndKeepsTheTerminator) {
    std::wstring wide = QVString("\xD6\xD0" "a").ToWide();  // GBK for U+4E2D then 'a'
    // The terminator is an element of the result, so its size is one more than the number of
    // characters.
    EXPECT_EQ((std::wstring{L'\x4E2D', L'a', L'\0'}), wide);
    EXPECT_EQ((std::wstring{L'\0'}), QVString("").ToWide());
    // Conversion ends at the first NUL, so "y" is lost even though the source text holds three
    // bytes.
    EXPECT_EQ((std::wstring{L'x', L'\0'}), QVString(std::string("x\0y", 3)).ToWide());
}

TEST(ConstructionTest, PointerAndLengthKeepsNulBytes) {
    EXPECT_EQ(std::string("a\0b", 3), QVString("a\0bc", 3));
    // A null pointer and a negative length both give an empty text instead of failing.
    EXPECT_EQ("", QVString(static_cast<const char*>(nullptr)));
    EXPECT_EQ("", QVString("abc", -1));
}

TEST(TExceptionTest, CarriesItsText) {
    TException e("x");
    TException copy(e);
    EXPECT_EQ("x", e.GetMsg());
    EXPECT_EQ("x", copy.GetMsg());
    EXPECT_EQ("", TException().GetMsg());
    try {
        throw TException("BLSCM01 missing");
    } catch (const TException& caught) {
        // The exception is caught by const reference, so GetMsg has to stay callable on a const
        // object.
        EXPECT_EQ("BLSCM01 missing", caught.GetMsg());
    }
}

}  // namespace
