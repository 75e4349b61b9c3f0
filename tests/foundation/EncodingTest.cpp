/*
 * Checks conversion between the ANSI code page, UTF-8 and wide strings, where the code page is GBK
 * unless a ScopedAnsiCodePage sets another for its block. AnsiToUtf8 and Utf8ToAnsi rewrite the
 * string they are given, so tests chain them into round trips. WideToAnsi returns a new string and
 * takes a count that decides how a NUL is treated. Characters the target cannot hold become
 * question marks, not errors.
 */
#include "foundation/Encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/QVString.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ScopedAnsiCodePage;

struct AnsiUtf8Case {
    const char* name;
    std::string ansi;
    std::string utf8;
};

// The quoted Chinese texts compile to GBK; u8 literals stay UTF-8.
const AnsiUtf8Case kGbkCases[] = {
    {"Empty", "", ""},
    {"Ascii", "RETCOD=0 ;ERRMSG=", "RETCOD=0 ;ERRMSG="},
    {"ChineseLiteral", "交易成功", u8"交易成功"},
    {"ChineseEscapes", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Mixed", "<ERRMSG>余额不足</ERRMSG>", u8"<ERRMSG>余额不足</ERRMSG>"},
    {"EuroSign", "\x80", "\xE2\x82\xAC"},
    {"FullWidthPunctuation", "，。：（）", u8"，。：（）"},
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of the
// struct; otherwise reports would show the value as raw bytes.
void PrintTo(const AnsiUtf8Case& c, std::ostream* os) { *os << c.name; }

class GbkUtf8Test : public ::testing::TestWithParam<AnsiUtf8Case> {};

TEST_P(GbkUtf8Test, ConvertsBothWays) {
    const AnsiUtf8Case& c = GetParam();
    std::string text = c.ansi;
    AnsiToUtf8(text);
    EXPECT_EQ(c.utf8, text);
    Utf8ToAnsi(text);
    EXPECT_EQ(c.ansi, text);
}

// The case names become part of the test names, so they must be unique within the table and keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, GbkUtf8Test, ::testing::ValuesIn(kGbkCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(EncodingTest, EmbeddedNulEndsTheText) {
    // Five bytes: two for 中, the NUL and two for 文. The string's length does not save the second
    // character; conversion stops at the NUL and drops that too.
    std::string ansi("中\0文", 5);
    AnsiToUtf8(ansi);
    EXPECT_EQ(std::string(u8"中"), ansi);

    std::string utf8(u8"a\0中", 5);
    Utf8ToAnsi(utf8);
    EXPECT_EQ("a", utf8);
}

struct LossyCase {
    const char* name;
    std::string utf8;
    std::string ansi;
};

const LossyCase kToGbkLossy[] = {
    {"Emoji", "a\xF0\x9F\x98\x80" "b", "a?b"},
    {"Thai", "\xE0\xB8\x81x", "?x"},
    {"Hangul", "\xED\x95\x9C\xEA\xB5\xAD", "??"},
    {"InvalidUtf8Byte", "a\xFF" "b", "a?b"},
    {"CutShortSequence", "ok\xE4\xB8", "ok??"},
    {"EncodedSurrogate", "\xED\xA0\x80x", "?x"},
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToGbkLossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8ToGbkLossyTest, WhatGbkCannotHoldBecomesQuestionMark) {
    std::string text = GetParam().utf8;
    Utf8ToAnsi(text);
    EXPECT_EQ(GetParam().ansi, text);
}

INSTANTIATE_TEST_SUITE_P(, Utf8ToGbkLossyTest, ::testing::ValuesIn(kToGbkLossy),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(EncodingTest, InvalidGbkBytesBecomeQuestionMarks) {
    // 0x81 opens a double-byte character, but '0' cannot be its second byte. The lead byte alone
    // is replaced and '0' is kept.
    std::string text = "\x81" "0\xD6\xD0\xFF";
    AnsiToUtf8(text);
    EXPECT_EQ(std::string(u8"?0中?"), text);
}

TEST(EncodingTest, Big5RoundTripUnderCodePage950) {
    ScopedAnsiCodePage big5("950");
    const std::string big5Bytes = "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5";  // 中文測試
    std::string text = big5Bytes;
    AnsiToUtf8(text);
    EXPECT_EQ(std::string(u8"中文測試"), text);
    Utf8ToAnsi(text);
    EXPECT_EQ(big5Bytes, text);

    std::string simplified = u8"测";  // only in the simplified set
    Utf8ToAnsi(simplified);
    EXPECT_EQ("?", simplified);
}

TEST(EncodingTest, CodePageScopeRestoresGbk) {
    { ScopedAnsiCodePage big5("950"); }
    std::string text = u8"中";
    Utf8ToAnsi(text);
    EXPECT_EQ("\xD6\xD0", text);
}

TEST(EncodingTest, LargeTextRoundTrips) {
    std::string gbk;
    while (gbk.size() < (1u << 20)) gbk += "<NAME>张三丰</NAME><AMT>1,000.00元</AMT>";
    std::string text = gbk;
    AnsiToUtf8(text);
    EXPECT_GT(text.size(), gbk.size());
    Utf8ToAnsi(text);
    EXPECT_TRUE(text == gbk);
}

struct WideCase {
    const char* name;
    std::wstring wide;
    // -1 converts up to and including the first NUL, a count from 0 up converts that many units
    // with any NUL among them, and anything below -1 gives an empty string.
    int count;
    std::string ansi;
};

// The rows with U+1F600 and 0x110000 need a 32-bit wchar_t, where one unit holds a whole code
// point.
const WideCase kWideCases[] = {
    {"WholeWithNul", L"中文", -1, std::string("中文\0", 5)},
    {"Counted", L"中文", 1, "中"},
    {"CountedKeepsInnerNul", std::wstring(L"a\0b", 3), 3, std::string("a\0b", 3)},
    {"MinusOneStopsAtFirstNul", std::wstring(L"a\0b", 3), -1, std::string("a\0", 2)},
    {"ZeroCount", L"abc", 0, ""},
    {"CountBelowMinusOne", L"abc", -2, ""},
    {"OutsideGbk", L"a\U0001F600", 2, "a?"},
    {"NotACodePoint", std::wstring(1, static_cast<wchar_t>(0x110000)), 1, "?"},
    // Surrogate values are not code points and must not pair up into one.
    {"SurrogateValues", std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, 2, "??"},
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WideToAnsiTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideToAnsiTest, ConvertsCountedUnits) {
    const WideCase& c = GetParam();
    EXPECT_EQ(c.ansi, WideToAnsi(c.wide.c_str(), c.count));
}

INSTANTIATE_TEST_SUITE_P(, WideToAnsiTest, ::testing::ValuesIn(kWideCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(EncodingTest, WideToAnsiOfNullIsEmpty) { EXPECT_EQ("", WideToAnsi(nullptr, -1)); }

TEST(EncodingTest, WideToAnsiUndoesToWide) {
    for (const char* text : {"", "abc", "付款人账号：6222", "\x80 x"}) {
        // ToWide includes the closing NUL in the size. "abc" gives 4 units, so -1 returns the text
        // with a NUL and size() - 1 = 3 returns it without.
        const std::wstring wide = QVString(text).ToWide();
        EXPECT_EQ(std::string(text) + '\0', WideToAnsi(wide.c_str(), -1)) << text;
        EXPECT_EQ(std::string(text), WideToAnsi(wide.c_str(), static_cast<int>(wide.size()) - 1)) << text;
    }
}

TEST(EncodingTest, WideToAnsiUsesTheAnsiCodePage) {
    ScopedAnsiCodePage big5("950");
    EXPECT_EQ("\xA4\xA4\xA4\xE5", WideToAnsi(L"中文", 2));
    const std::wstring wide = QVString("\xB4\xFA\xB8\xD5").ToWide();
    EXPECT_EQ(std::wstring(L"測試") + L'\0', wide);
    EXPECT_EQ(std::string("\xB4\xFA\xB8\xD5\0", 5), WideToAnsi(wide.c_str(), -1));
}

}  // namespace

TEST(CodePageTest, TellsBig5AndGbkApart) {
    // The two checks are not opposites: 65001 and 1252 fail both, so code must not take "not Big5"
    // to mean GBK.
    struct {
        const char* acp;
        bool big5;
        bool gbk;
    } const cases[] = {
        {nullptr, false, true},  // unset: GBK
        {"", false, true},
        {"936", false, true},
        {"950", true, false},
        {"65001", false, false},
        {"1252", false, false},
        {"abc", false, true},  // unreadable values fall back to GBK
    };
    for (const auto& c : cases) {
        ScopedAnsiCodePage acp(c.acp);
        const char* shown = c.acp ? c.acp : "(unset)";
        EXPECT_EQ(c.big5, IsBig5CodePage()) << shown;
        EXPECT_EQ(c.gbk, IsGbkCodePage()) << shown;
    }
}
