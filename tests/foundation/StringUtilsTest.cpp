/*
 * Checks the byte-string helpers for replacing, encoding, matching, random values and Chinese date
 * text. Fixed cases sit in tables whose rows become named parameterized tests or are walked in a
 * loop that prints the failing row. Replacement and wildcard matching are also compared with
 * short, slow reference functions on random words from fixed seeds, so a failure can be repeated.
 * The clock and the ANSI code page are state outside the test, so a scoped object sets them before
 * the call and must stay alive until the result is read. Chinese literals are compared directly
 * with code page 936 results, so they must compile to GBK bytes.
 */
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::FakeClock;
using testsupport::GbkToBig5;
using testsupport::ScopedAnsiCodePage;
using testsupport::ScopedClock;

// ---- StrReplace

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string from;
    std::string to;
    // Serves as both the returned value and the new content of the argument, since the test checks
    // the two against it.
    std::string expected;
};

// The Formed rows need a rescan that joins new text with its neighbours: in "abb", replacing "ab"
// by "a" leaves "ab", which is replaced again to give "a". When the new text itself contains the
// searched text, a rescan would never end, so those rows expect one pass: "aba" with "a" to "aa"
// gives "aabaa".
const ReplaceCase kReplaceCases[] = {
    {"Placeholders", "a$$REQUESTb$$REQUEST", "$$REQUEST", "x", "axbx"},
    {"NoOccurrence", "abc", "$$SRCFILE", "x", "abc"},
    {"EmptyFromLeavesText", "abc", "", "x", "abc"},
    {"EmptyTextStaysEmpty", "", "$$QRYCNT", "3", ""},
    {"ToEmptyRemoves", "aabb", "ab", "", ""},
    {"FormedAtRightEdge", "abb", "ab", "a", "a"},
    {"FormedAtLeftEdge", "aab", "ab", "b", "b"},
    {"FormedAcrossPlaceholderEdge", "$$$REQUESTREQUEST", "$$REQUEST", "$", "$"},
    {"ToContainsFromOnePass", "aba", "a", "aa", "aabaa"},
    {"ToContainsFromPlaceholder", "$$X,$$X", "$$X", "[$$X]", "[$$X],[$$X]"},
    {"LongerToNoEdge", "f=$$DESFILE;", "$$DESFILE", "/data/out/20240131.txt", "f=/data/out/20240131.txt;"},
};

// GoogleTest finds this overload by argument type and prints the row name in place of a dump of
// the object's bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class StrReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(StrReplaceTest, ReplacesTextAndReturnsCopy) {
    const ReplaceCase& c = GetParam();
    // The parameter is const and StrReplace changes its argument, so each run works on its own
    // copy.
    std::string text = c.text;
    EXPECT_EQ(c.expected, StrReplace(text, c.from, c.to));
    // The call must also have changed the variable itself, not just returned the result.
    EXPECT_EQ(c.expected, text);
}

// The generator's result becomes part of the test name, so row names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, StrReplaceTest, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(StrReplaceRunawayTest, EndlessRescanThrowsAndLeavesText) {
    // Every replacement of "ab" by "bbaa" next to an "a" forms a new "ab", without end.
    std::string text = "aab";
    EXPECT_THROW(StrReplace(text, "ab", "bbaa"), std::length_error);
    // The exception must not leave a half-replaced string behind: a caller that catches it still
    // holds the input it passed.
    EXPECT_EQ("aab", text);
}

// The plain rule: replace the first occurrence, search again from the start.
bool RestartReference(std::string text, const std::string& from, const std::string& to, std::size_t maxSteps,
                      std::string& out, std::size_t& steps) {
    // Reset here so the caller gets the count of this run alone. It is also valid after a false
    // return, when it stands at maxSteps + 1.
    steps = 0;
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from)) {
        // Some inputs never run out of matches, so the limit ends the loop. On this path out is
        // left unset, and the caller must not compare against it.
        if (++steps > maxSteps) return false;
        text.replace(pos, from.size(), to);
    }
    out = text;
    return true;
}

// Drawing from just two letters makes matches, and matches formed at the edge of a replacement,
// frequent in words this short.
TEST(StrReplaceRunawayTest, SameResultAsRestartingFromTheStart) {
    std::mt19937 gen(20240131);
    auto word = [&gen](std::size_t maxLength) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, maxLength)(gen), 'a');
        for (char& c : w) c = "ab"[gen() % 2];
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string from = word(3);
        const std::string to = word(4);
        const std::string text = word(9);
        // These inputs follow other rules than restarting: an empty search text changes nothing,
        // and a replacement that contains the search text gets a single pass.
        if (from.empty() || to.find(from) != std::string::npos) continue;
        std::string expected;
        std::size_t steps = 0;
        // More than 200 steps on at most 9 characters is treated as endless, and there is then no
        // expected text to compare.
        if (!RestartReference(text, from, to, 200, expected, steps)) continue;
        std::string actual = text;
        // A shorter replacement loses at least one character per step, so it must finish and may
        // never throw. Otherwise a throw is accepted once the steps exceed the text length plus
        // one. For example, "aaabbb" with "ab" to "ba" ends after 9 swaps, which is above 6 + 1,
        // so either the right result or a refusal passes.
        const bool mayRefuse = to.size() >= from.size() && steps > text.size() + 1;
        try {
            EXPECT_EQ(expected, StrReplace(actual, from, to)) << text << " " << from << " -> " << to;
        } catch (const std::length_error&) {
            EXPECT_TRUE(mayRefuse) << text << " " << from << " -> " << to;
        }
    }
}

// ---- Small text helpers

TEST(StartsWithTest, ComparesFirstBytes) {
    // A prefix longer than the text gives false, an empty one matches even an empty text, and
    // letter case counts.
    struct {
        const char* text;
        const char* prefix;
        bool expected;
    } const cases[] = {
        {"abc", "ab", true}, {"a", "abc", false}, {"abc", "", true}, {"", "", true}, {"abc", "bc", false},
        {"KpxControl=1", "kpxcontrol=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, StartsWith(c.text, c.prefix)) << c.text << " / " << c.prefix;
}

TEST(EndsWithTest, ComparesLastBytes) {
    // The suffix rules mirror those of StartsWith, including the case-sensitive comparison that
    // keeps ".TXT" from matching ".txt".
    struct {
        const char* text;
        const char* suffix;
        bool expected;
    } const cases[] = {
        {"abc", "bc", true}, {"c", "abc", false}, {"abc", "", true}, {"", "", true}, {"abc", "ab", false},
        {"report.TXT", ".txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, EndsWith(c.text, c.suffix)) << c.text << " / " << c.suffix;
}

TEST(RemoveCharTest, DropsEveryMatchingByte) {
    EXPECT_EQ("abc", RemoveChar("a-b--c-", '-'));
    EXPECT_EQ("", RemoveChar("---", '-'));
    // The explicit lengths keep the zero byte inside the string; built from the bare literal it
    // would end after "a". The byte must pass through like any other.
    EXPECT_EQ(std::string("a\0b", 3), RemoveChar(std::string("a\0b-", 4), '-'));
    // The second argument is a set of characters, not a sequence: ", " never occurs as a pair
    // here, yet both the comma and the trailing blank go.
    EXPECT_EQ("1234.50", RemoveChars("1,234.50 ", ", "));
    EXPECT_EQ("abc", RemoveChars("abc", ""));
}

TEST(ReplaceCharTest, ChangesOnlyTheGivenLength) {
    char buffer[] = "a|b|c|d";
    // Compares pointers: the buffer is edited in place and returned. Length 4 covers "a|b|", so
    // the bar at index 5 stays.
    EXPECT_EQ(buffer, ReplaceChar(buffer, 4, '|', ','));
    EXPECT_STREQ("a,b,c|d", buffer);
    EXPECT_EQ(nullptr, ReplaceChar(nullptr, 4, '|', ','));
    // A negative length changes nothing; it does not mean "up to the terminator".
    EXPECT_STREQ("a,b,c|d", ReplaceChar(buffer, -1, '|', ','));
}

// ---- Hexadecimal

TEST(HexTest, EncodesUpperCaseHighHalfFirst) {
    EXPECT_EQ("01AB", HexEncode("\x01\xAB"));
    EXPECT_EQ("", HexEncode(""));
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ("00FF7F", HexEncode(std::string("\x00\xFF\x7F", 3)));
}

// Decoding never fails: each pair yields a byte from its leading hex digits, or zero if it has
// none. "1G" therefore gives 1, and " A" gives 0 instead of 10. Callers that must detect bad input
// need HexToBytes.
TEST(HexTest, DecodesLeniently) {
    struct {
        const char* hex;
        std::string expected;
    } const cases[] = {
        {"ABC", std::string("\x0A\xBC", 2)},  // odd length gets a leading "0"
        {"01ab", "\x01\xAB"},
        {"", ""},
        {"zz", std::string(1, '\0')},          // pair without a leading digit
        {" A", std::string(1, '\0')},          // no blank skipping
        {"1G", "\x01"},                        // digits up to the first non-digit
        {"FF00", std::string("\xFF\x00", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, HexDecode(c.hex)) << c.hex;
}

TEST(HexTest, StrictConversionRefusesBadInput) {
    char out[8] = {};
    // Unlike HexDecode, an odd number of digits is refused here instead of being filled up with a
    // zero.
    EXPECT_FALSE(HexToBytes("A", out));
    EXPECT_FALSE(HexToBytes("0G", out));
    EXPECT_FALSE(HexToBytes("01", nullptr));
    ASSERT_TRUE(HexToBytes("01aBfF", out));
    EXPECT_EQ(std::string("\x01\xAB\xFF"), std::string(out, 3));
    EXPECT_TRUE(HexToBytes("", out));

    char partial[4] = {'x', 'x', 'x', 'x'};
    // The second pair "-1" would pass a number parser that accepts a sign, so it checks that both
    // characters must be hex digits. A false result does not mean the buffer is untouched: the 7E
    // before it has been written.
    EXPECT_FALSE(HexToBytes("7E-1", partial));
    EXPECT_EQ('\x7E', partial[0]);  // what was converted before the bad pair stays
    EXPECT_EQ('x', partial[1]);
}

TEST(HexTest, RoundTripsEveryByte) {
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end
    // properly.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(all, HexDecode(HexEncode(all)));
    // HexToBytes gets a bare pointer and no size, so the string must already have room for one
    // byte per two digits: 256 bytes for 512 digits.
    std::string out(all.size(), '\0');
    ASSERT_TRUE(HexToBytes(HexEncode(all), &out[0]));
    EXPECT_EQ(all, out);
}

// ---- URL form encoding

TEST(UrlTest, EncodesFormStyle) {
    EXPECT_EQ("a+b%26c", UrlEncode("a b&c"));
    EXPECT_EQ("Az09-_.~", UrlEncode("Az09-_.~"));
    // A literal plus must become %2B, because a bare plus stands for a blank in this form and
    // would decode to one.
    EXPECT_EQ("%B0%A1%2B%25", UrlEncode("\xB0\xA1+%"));
    EXPECT_EQ("%00", UrlEncode(std::string(1, '\0')));
}

// A percent sign without two hex digits after it is copied alone, and reading goes on at the very
// next character. In "%%41" the first percent stays and "%41" becomes "A"; in "%+" the plus still
// turns into a blank.
TEST(UrlTest, DecodesAndCopiesBrokenEscapes) {
    struct {
        const char* name;
        std::string text;
        std::string expected;
    } const cases[] = {
        {"Form", "a+b%26c", "a b&c"},
        {"LowerCaseDigits", "%e4%B8", "\xE4\xB8"},
        {"PercentAtEnd", "ab%", "ab%"},
        {"OneDigitAtEnd", "ab%4", "ab%4"},
        {"NotHexDigits", "%zz%G0", "%zz%G0"},
        {"PercentBeforeEscape", "%%41", "%A"},
        {"PlusAfterBrokenPercent", "%+", "% "},
        {"NulByte", "%00x", std::string("\0x", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, UrlDecode(c.text)) << c.name;
}

TEST(UrlTest, RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(all, UrlDecode(UrlEncode(all)));
}

// ---- XML entities

TEST(XmlTest, EscapesEachCharacterOnce) {
    EXPECT_EQ("&lt;a&amp;b&gt;", XmlEscape("<a&b>"));
    // The ampersand of an already escaped "&lt;" is escaped again. Leaving it alone would make
    // unescaping return "<" instead of the original four characters.
    EXPECT_EQ("&quot;&apos;&amp;lt;", XmlEscape("\"'&lt;"));
    EXPECT_EQ("\xB0\xA1", XmlEscape("\xB0\xA1"));
    // Element text: quotes stay.
    EXPECT_EQ("&lt;a&amp;b&gt;\"'&amp;lt;\xB0\xA1", XmlEscapeText("<a&b>\"'&lt;\xB0\xA1"));
}

// Decoded text is not scanned again: "&amp;quot;" becomes "&quot;" and not a quote. Unknown,
// numeric and unfinished entities are copied unchanged, which includes a lone ampersand at the
// end.
TEST(XmlTest, UnescapesInOnePass) {
    struct {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"&amp;quot;", "&quot;"}, {"&amp;lt;", "&lt;"}, {"&lt;a&gt;&apos;&quot;", "<a>'\""},
        {"&nbsp;&#38;", "&nbsp;&#38;"}, {"&lt", "&lt"}, {"a&", "a&"}, {"&&amp;", "&&"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, XmlUnescape(c.text)) << c.text;
}

TEST(XmlTest, RoundTrips) {
    // The text holds an entity of its own, so a second unescaping pass, or skipping its ampersand
    // when escaping, would break the round trip.
    const std::string text = "<a href='x'>\"&amp;\"</a>";
    EXPECT_EQ(text, XmlUnescape(XmlEscape(text)));
}

// ---- Code lists

struct ListedCase {
    const char* name;
    std::string list;
    std::string code;
    bool listed;
};

// A code must equal a whole piece between bars, byte for byte. An empty code is never listed, even
// where the list has an empty piece as in "X1||X2", so a blank field cannot match by accident.
// Empty pieces do not stop the search for later ones.
const ListedCase kListedCases[] = {
    {"SecondOfTwo", "X1|X2", "X2", true},
    {"OnlyPiece", "X1", "X1", true},
    {"NotListed", "X1|X2", "X3", false},
    {"PrefixOfAPiece", "X1|X2", "X", false},
    {"PieceIsPrefixOfCode", "X1|X2", "X22", false},
    {"CaseCounts", "ab|cd", "CD", false},
    {"BlankCounts", "X1|X2", "X2 ", false},
    {"EmptyCode", "X1|X2", "", false},
    {"EmptyCodeBesideEmptyPiece", "X1||X2", "", false},
    {"EmptyCodeOnlyBars", "||", "", false},
    {"EmptyList", "", "X1", false},
    {"EmptyListEmptyCode", "", "", false},
    {"EmptyPieceBetween", "X1||X2", "X2", true},
    {"TrailingBar", "X1|X2|", "X2", true},
    {"LeadingBar", "|X1", "X1", true},
    {"GbkCode", "代发|代扣", "代扣", true},
};

void PrintTo(const ListedCase& c, std::ostream* os) { *os << c.name; }

class IsListedCodeTest : public ::testing::TestWithParam<ListedCase> {};

TEST_P(IsListedCodeTest, MatchesWholeNonEmptyPieces) {
    const ListedCase& c = GetParam();
    EXPECT_EQ(c.listed, IsListedCode(c.list, c.code));
}

INSTANTIATE_TEST_SUITE_P(, IsListedCodeTest, ::testing::ValuesIn(kListedCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Wildcards

// The matching rule written as plain recursion, exponential on some patterns.
bool WildcardReference(const char* t, const char* p) {
    for (;;) {
        // With the pattern used up, only a used-up text matches; this also ends the recursion.
        if (*p == '\0') return *t == '\0';
        // Once the text is used up, the rest of the pattern may be exactly one star. So "a"
        // matches "a*" but not "a**", an oddity the table fixes and WildcardMatch has to
        // reproduce.
        if (*t == '\0') return p[0] == '*' && p[1] == '\0';
        if (*p == '*') {
            if (p[1] == '\0') return true;
            // Tries each non-empty tail, starting with the star taking nothing. The empty tail can
            // be left out: it could match only if a lone star followed, and that already matches
            // at the first tail.
            for (const char* s = t; *s; ++s) {
                if (WildcardReference(s, p + 1)) return true;
            }
            return false;
        }
        if (*p != '?' && *p != *t) return false;
        ++p;
        ++t;
    }
}

struct WildcardCase {
    const char* text;
    const char* pattern;
    bool expected;
};

// Stars in a row are harmless while text remains: "ab" matches "a**" because the first star takes
// nothing and the last takes "b". A question mark stands for one byte, so a double-byte character
// needs two.
const WildcardCase kWildcardCases[] = {
    {"report_01.txt", "*.txt", true},
    {"report_01.txt", "report_??.txt", true},
    {"report_1.txt", "report_??.txt", false},
    {"ab", "a?", true},
    {"a", "a*", true},
    {"a", "a**", false},
    {"", "**", false},
    {"", "*", true},
    {"", "", true},
    {"", "?", false},
    {"a", "", false},
    {"abc", "**", true},
    {"abc", "a*c", true},
    {"abc", "a*b", false},
    {"ab", "ab*", true},
    {"ab", "ab**", false},
    {"ab", "a**", true},
    {"x", "*x", true},
    {"a", "*a*", true},
    {"a", "*a**", false},  // two stars left once the text is used up
    {"ab", "*a*", true},
    {"abab", "*ab", true},
    {"\xB0\xA1.dat", "??.dat", true},
};

TEST(WildcardTest, MatchesTableAndReference) {
    for (const auto& c : kWildcardCases) {
        EXPECT_EQ(c.expected, WildcardMatch(c.text, c.pattern)) << "'" << c.text << "' '" << c.pattern << "'";
        // Running the reference over the same rows ties it to the hand-written answers before the
        // random test relies on it.
        EXPECT_EQ(c.expected, WildcardReference(c.text, c.pattern)) << "'" << c.text << "' '" << c.pattern << "'";
    }
}

TEST(WildcardTest, AgreesWithRecursionOnRandomInputs) {
    std::mt19937 gen(7);
    auto word = [&gen](const char* alphabet, std::size_t alphabetSize, std::size_t maxLength) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, maxLength)(gen), ' ');
        for (char& c : w) c = alphabet[gen() % alphabetSize];
        return w;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = word("ab", 2, 7);
        // Half of the drawn symbols are wildcards, so runs of stars and stars at the end of the
        // text come up often.
        const std::string pattern = word("ab*?", 4, 6);
        EXPECT_EQ(WildcardReference(text.c_str(), pattern.c_str()), WildcardMatch(text.c_str(), pattern.c_str()))
            << "'" << text << "' '" << pattern << "'";
    }
}

TEST(WildcardTest, ManyStarsStayPolynomial) {
    // Plain recursion would try about 80^20 ways here.
    const std::string text(80, 'a');
    // The text has no "b", so the final literal can never match and a backtracking matcher would
    // try every way of spreading the stars before giving up. With "b" appended, the same pattern
    // must match.
    EXPECT_FALSE(WildcardMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(WildcardMatch((text + "b").c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(WildcardTest, NullGivesFalse) {
    EXPECT_FALSE(WildcardMatch(nullptr, "*"));
    EXPECT_FALSE(WildcardMatch("a", nullptr));
}

// ---- Regular expressions

TEST(RegexTest, MatchesWholeText) {
    EXPECT_TRUE(RegexMatch("20240131", "\\d{8}"));
    EXPECT_FALSE(RegexMatch("x20240131", "\\d{8}"));
    EXPECT_TRUE(RegexMatch("", "a*"));
    // A hit inside the text is not enough; the pattern has to cover all of it.
    EXPECT_FALSE(RegexMatch("abc", "b"));
}

TEST(RegexTest, InvalidPatternThrowsRegexError) {
    // The library's exception reaches the caller, so a malformed pattern can be told apart from
    // text that does not match.
    EXPECT_THROW(RegexMatch("a", "(a"), std::regex_error);
    EXPECT_THROW(RegexMatch("a", "[a"), std::regex_error);
}

// ---- Byte-class tests

TEST(ByteClassTest, VisibleAscii) {
    // Only bytes from "!" to "~" pass, which shuts out blanks as well as control and high bytes.
    // Empty text passes, so a caller that needs content must check for it separately.
    EXPECT_TRUE(IsVisibleAscii(""));
    EXPECT_TRUE(IsVisibleAscii("!~AZaz09"));
    EXPECT_FALSE(IsVisibleAscii("a b"));
    EXPECT_FALSE(IsVisibleAscii("a\t"));
    EXPECT_FALSE(IsVisibleAscii("\x7F"));
    EXPECT_FALSE(IsVisibleAscii("\xB0\xA1"));
    EXPECT_FALSE(IsVisibleAscii(std::string(1, '\0')));
}

// A high byte takes the following byte with it unchecked, so "\xB0\x01" passes although 01 alone
// would not. Checking resumes after the pair, which is why the 02 behind a complete pair is
// refused. A lead byte with nothing after it is accepted.
TEST(ByteClassTest, PlainText) {
    struct {
        const char* name;
        std::string text;
        bool expected;
    } const cases[] = {
        {"Empty", "", true},
        {"TabCrLf", "a\tb\r\n c", true},
        {"Control", "a\x01", false},
        {"Delete", "a\x7F", false},
        {"Nul", std::string("a\0", 2), false},
        {"DoubleByte", "\xB0\xA1\xD6\xD0", true},
        {"TrailByteSkipped", "\xB0\x01", true},
        {"LeadByteAtEnd", "a\xB0", true},
        {"ControlAfterPair", "\xB0\xA1\x02", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, IsPlainText(c.text)) << c.name;
}

// ---- Clock

TEST(GetCurrentSecondsTest, ReadsClockSeamCutTo32Bits) {
    FakeClock clock(1706716799999);
    // Declared after the clock, so it is destroyed first and never outlives the object it refers
    // to.
    ScopedClock useClock(clock);
    // Milliseconds are cut off, not rounded: 1706716799999 stays in second 1706716799.
    EXPECT_EQ(1706716799, GetCurrentSeconds());
    // This is 2^32 + 5 seconds; keeping the low 32 bits leaves 5.
    clock.SetUnixMillis((std::int64_t{1} << 32) * 1000 + 5000);
    EXPECT_EQ(5, GetCurrentSeconds());
}

// ---- Random values

TEST(RandomTest, BytesHaveTheCountAndDiffer) {
    EXPECT_EQ(16u, RandomBytes(16).size());
    EXPECT_EQ("", RandomBytes(0));
    EXPECT_EQ("", RandomBytes(-3));
    // Two calls within one millisecond must not repeat (the old tick seed did).
    EXPECT_NE(RandomBytes(16), RandomBytes(16));
    EXPECT_NE(RandomText(16, true), RandomText(16, true));
}

// The result lies from 0 to one below the magnitude of the argument, so -5 gives 0 to 4, while 0
// acts like 10. The magnitude of INT_MIN is 2^31, which does not fit an int, so it has to be
// worked out in a wider or unsigned type.
TEST(RandomTest, NumbersStayInRange) {
    struct {
        int n;
        int low;
        int high;
    } const cases[] = {{0, 0, 9}, {1, 0, 0}, {6, 0, 5}, {-5, 0, 4}, {INT_MIN, 0, INT_MAX}, {INT_MAX, 0, INT_MAX - 1}};
    for (const auto& c : cases) {
        for (int i = 0; i < 200; ++i) {
            const int v = RandomNumber(c.n);
            EXPECT_GE(v, c.low) << c.n;
            EXPECT_LE(v, c.high) << c.n;
        }
    }
}

TEST(RandomTest, TextUsesTheAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const QVString text = RandomText(2000, true);
    ASSERT_EQ(2000u, text.size());
    // The set reduces the draws to distinct characters, which serve both the alphabet check and
    // the count below.
    std::set<char> seen(text.begin(), text.end());
    for (char c : seen) EXPECT_NE(std::string::npos, alphabet.find(c)) << static_cast<int>(c);
    EXPECT_GT(seen.size(), 50u);  // 65 symbols, 2000 draws: all but a few appear
    EXPECT_EQ(7u, RandomText(7, false).size());
    EXPECT_EQ("", RandomText(0, true));
}

// Both bounds are included, and a low above the high returns the low. From INT_MIN to INT_MAX
// there are 2^32 values, so computing the width in int would overflow.
TEST(RandomTest, RangeKeepsBounds) {
    struct {
        int low;
        int high;
        int min;
        int max;
    } const cases[] = {
        {5, 3, 5, 5}, {5, 5, 5, 5}, {1, 6, 1, 6}, {-3, -1, -3, -1}, {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
        {INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 200; ++i) {
            const int v = RandomInRange(c.low, c.high);
            EXPECT_GE(v, c.min) << c.low << ".." << c.high;
            EXPECT_LE(v, c.max) << c.low << ".." << c.high;
        }
    }
    std::set<int> faces;
    for (int i = 0; i < 1000; ++i) faces.insert(RandomInRange(1, 6));
    // Shows that both end values really occur, which the range checks above cannot tell.
    EXPECT_EQ(6u, faces.size());
}

// ---- Chinese numerals and date units, GBK and Big5

struct DigitCase {
    char digit;
    const char* lower;        // GBK, simplified
    const char* capital;
    const char* big5Lower;    // traditional forms, converted to Big5 by the test
    const char* big5Capital;
};

// Zero has the same character in all four columns, while the capital forms of 2, 3 and 6 differ
// between the simplified and traditional columns.
const DigitCase kDigitCases[] = {
    {'0', "零", "零", "零", "零"}, {'1', "一", "壹", "一", "壹"}, {'2', "二", "贰", "二", "貳"},
    {'3', "三", "叁", "三", "參"}, {'4', "四", "肆", "四", "肆"}, {'5', "五", "伍", "五", "伍"},
    {'6', "六", "陆", "六", "陸"}, {'7', "七", "柒", "七", "柒"}, {'8', "八", "捌", "八", "捌"},
    {'9', "九", "玖", "九", "玖"},
};

TEST(DigitToChineseTest, GbkForms) {
    ScopedAnsiCodePage acp("936");
    for (const auto& c : kDigitCases) {
        EXPECT_EQ(c.lower, DigitToChinese(c.digit, false)) << c.digit;
        EXPECT_EQ(c.capital, DigitToChinese(c.digit, true)) << c.digit;
    }
    EXPECT_EQ("\xC6\xE2", DigitToChinese('7', true));  // the GBK bytes themselves
    EXPECT_EQ("", DigitToChinese('x', true));
    EXPECT_EQ("", DigitToChinese('\0', false));
    // A high byte is negative where char is signed, so it must be rejected before it is used as an
    // index.
    EXPECT_EQ("", DigitToChinese('\xB0', false));
}

TEST(DigitToChineseTest, Big5FormsOnCodePage950) {
    ScopedAnsiCodePage acp("950");
    for (const auto& c : kDigitCases) {
        EXPECT_EQ(GbkToBig5(c.big5Lower), DigitToChinese(c.digit, false)) << c.digit;
        EXPECT_EQ(GbkToBig5(c.big5Capital), DigitToChinese(c.digit, true)) << c.digit;
    }
    EXPECT_EQ("", DigitToChinese('x', true));
}

TEST(DigitToChineseTest, ReadsCodePageOnEveryCall) {
    {
        ScopedAnsiCodePage acp("950");
        // The inner block ends before the next code page is set. A form remembered from this call
        // would return Big5 bytes below and fail.
        EXPECT_EQ(GbkToBig5("貳"), DigitToChinese('2', true));
    }
    ScopedAnsiCodePage acp("936");
    EXPECT_EQ("贰", DigitToChinese('2', true));
}

struct StampCase {
    const char* name;
    std::string stamp;
    bool dashForm;
    bool withTime;
    bool slashForm;
    const char* gbk;
    const char* big5;  // traditional forms, converted by the test
};

// Stamps are brought to 14 characters first: "2024013123" is filled with zeros to
// "20240131230000", longer ones are cut, and an empty one becomes all zeros. The dash form wins
// over the slash form, and without either the Chinese units are used. Without the time, the hour
// is still written.
const StampCase kStampCases[] = {
    {"Dash", "20240131235958", true, true, false, "20240131-23:59:58", "20240131-23:59:58"},
    {"DashHourOnly", "20240131235958", true, false, false, "20240131-23", "20240131-23"},
    {"ShortStampFilled", "2024013123", true, true, false, "20240131-23:00:00", "20240131-23:00:00"},
    {"LongStampCut", "2024013123595899", true, true, false, "20240131-23:59:58", "20240131-23:59:58"},
    {"DashBeatsSlash", "20240131235958", true, true, true, "20240131-23:59:58", "20240131-23:59:58"},
    {"Slash", "20240131235958", false, true, true, "2024/01/31 23:59:58", "2024/01/31 23:59:58"},
    {"SlashHourOnly", "20240131235958", false, false, true, "2024/01/31 23", "2024/01/31 23"},
    {"Chinese", "20240131235958", false, true, false, "2024年01月31日23时59分58秒", "2024年01月31日23時59分58秒"},
    {"ChineseHourOnly", "20240131235958", false, false, false, "2024年01月31日23时", "2024年01月31日23時"},
    {"EmptyStamp", "", false, false, false, "0000年00月00日00时", "0000年00月00日00時"},
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class FormatDateTime14Test : public ::testing::TestWithParam<StampCase> {};

TEST_P(FormatDateTime14Test, GbkForm) {
    const StampCase& c = GetParam();
    ScopedAnsiCodePage acp("936");
    EXPECT_EQ(c.gbk, FormatDateTime14(c.stamp, c.dashForm, c.withTime, c.slashForm));
}

TEST_P(FormatDateTime14Test, Big5FormOnCodePage950) {
    const StampCase& c = GetParam();
    ScopedAnsiCodePage acp("950");
    // The flags and stamp are the same as in the GBK test, so only the code page decides which
    // characters come out.
    EXPECT_EQ(GbkToBig5(c.big5), FormatDateTime14(c.stamp, c.dashForm, c.withTime, c.slashForm));
}

INSTANTIATE_TEST_SUITE_P(, FormatDateTime14Test, ::testing::ValuesIn(kStampCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(FormatDate8Test, DashAndChineseForms) {
    ScopedAnsiCodePage acp("936");
    EXPECT_EQ("2024-01-31", FormatDate8("20240131", true));
    EXPECT_EQ("2024年01月31日", FormatDate8("20240131", false));
    EXPECT_EQ("\x32\x30\x32\x34\xC4\xEA", FormatDate8("20240131", false).substr(0, 6));  // GBK bytes of the year unit
    EXPECT_EQ("abcd-ef-gh", FormatDate8("abcdefgh", true));  // digits are not checked
    // The length must be exactly 8; anything else gives an empty string, unlike FormatDateTime14,
    // which fills or cuts its input.
    EXPECT_EQ("", FormatDate8("2024013", true));
    EXPECT_EQ("", FormatDate8("202401311", false));
    EXPECT_EQ("", FormatDate8("", false));
}

TEST(FormatDate8Test, Big5FormOnCodePage950) {
    ScopedAnsiCodePage acp("950");
    EXPECT_EQ(GbkToBig5("2024年01月31日"), FormatDate8("20240131", false));
    // The dash form is plain ASCII, so the code page makes no difference to it.
    EXPECT_EQ("2024-01-31", FormatDate8("20240131", true));
}

}  // namespace
