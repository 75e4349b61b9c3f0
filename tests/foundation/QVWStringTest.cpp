/*
 * Checks conversion between byte strings in several code pages and UTF-16 text, then the
 * length-prefixed strings and variants that carry such text. Two tables drive the conversions, one
 * for each direction, and single tests cover replacement, failure and ownership. Plain Chinese
 * literals stand for GBK bytes here, two per character, while u8 literals are UTF-8. Strings from
 * AllocBstr and ToBstr have to be released by the receiver, except where AssignBstr or a variant
 * takes that over.
 */
#include "foundation/QVWString.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/QVVariant.h"
#include "foundation/TException.h"
#include "platform/CodePage.h"
#include "platform/ComTypes.h"
#include "support/TestSupport.h"

namespace {

using platform::kCodePageAnsi;
using platform::kCodePageBig5;
using platform::kCodePageGbk;
using platform::kCodePageUtf8;

// Expected word for word in the exception for a negative length.
const char kIntLoss[] = "loss of data while convert wstring::size_type to int";

// The length counts bytes, not characters: the same two characters take 4 bytes in GBK and 6 in
// UTF-8.
struct FromBytesCase {
    const char* name;
    const char* text;
    int length;
    unsigned codePage;
    std::u16string wide;
};

// Rows with an embedded NUL build the expected string with an explicit count, because a bare
// literal would end at the NUL. The InvalidBytes literal is written in two parts so that the
// letter a is not read as another hex digit of the escape.
const FromBytesCase kFromBytes[] = {
    {"Gbk", "中文", 4, kCodePageGbk, u"中文"},
    {"AnsiIsGbk", "付款", 4, kCodePageAnsi, u"付款"},
    {"Utf8", u8"中文", 6, kCodePageUtf8, u"中文"},
    {"Big5", "\xA4\xA4\xA4\xE5", 4, kCodePageBig5, u"中文"},
    {"LengthCutsText", "abc", 2, kCodePageAnsi, u"ab"},
    {"NulBytesCount", "a\0b", 3, kCodePageAnsi, std::u16string(u"a\0b", 3)},
    {"NullText", nullptr, 5, kCodePageAnsi, u""},
    {"ZeroLength", "abc", 0, kCodePageAnsi, u""},
    {"OutsideTheBmp", "\xF0\x9F\x98\x80", 4, kCodePageUtf8, u"\U0001F600"},
    {"InvalidBytes", "\xFF" "a", 2, kCodePageGbk, u"?a"},
};

// GoogleTest finds this overload by argument type and prints the row name when a case fails.
void PrintTo(const FromBytesCase& c, std::ostream* os) { *os << c.name; }

class QVWStringFromBytesTest : public ::testing::TestWithParam<FromBytesCase> {};

TEST_P(QVWStringFromBytesTest, ReadsExactlyLengthBytes) {
    const FromBytesCase& c = GetParam();
    EXPECT_EQ(c.wide, QVWString(c.text, c.length, c.codePage));
    // The NullText row must skip this form, since building a std::string from a null pointer is
    // undefined.
    if (c.text) {
        EXPECT_EQ(c.wide, QVWString(std::string(c.text, static_cast<std::size_t>(c.length)), c.codePage));
    }
}

INSTANTIATE_TEST_SUITE_P(, QVWStringFromBytesTest, ::testing::ValuesIn(kFromBytes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVWStringTest, NegativeLengthThrows) {
    try {
        QVWString("abc", -1, kCodePageAnsi);
        FAIL() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ(kIntLoss, e.GetMsg());
    }
}

// Null or zero-length input keeps the old text, whereas the constructor gives an empty string for
// both. A negative length throws, and the old text must survive that as well.
TEST(QVWStringTest, AssignReplacesOrKeeps) {
    QVWString text(u"old");
    text.Assign(nullptr, 3, kCodePageAnsi);
    EXPECT_EQ(u"old", text);
    text.Assign("new", 0, kCodePageAnsi);
    EXPECT_EQ(u"old", text);
    EXPECT_THROW(text.Assign("new", -2, kCodePageAnsi), TException);
    EXPECT_EQ(u"old", text);
    text.Assign("交易", 4, kCodePageAnsi);
    EXPECT_EQ(u"交易", text);
}

TEST(QVWStringTest, WideConstructors) {
    EXPECT_EQ(u"中文", QVWString(u"中文"));
    EXPECT_EQ(u"", QVWString(static_cast<const char16_t*>(nullptr)));
    // The count of 3 keeps the embedded NUL and cuts the c that follows it.
    EXPECT_EQ(std::u16string(u"a\0b", 3), QVWString(u"a\0bc", 3));
    EXPECT_EQ(u"", QVWString(nullptr, 3));
}

struct ToStringCase {
    const char* name;
    std::u16string wide;
    unsigned codePage;
    std::string text;
};

// Characters the code page lacks become question marks, one per character and not per UTF-16 unit.
// In OutsideGbk the surrogate pair gives one mark and the Thai letter another, so four units
// become three bytes. A lone surrogate also gives one.
const ToStringCase kToString[] = {
    {"Empty", u"", kCodePageGbk, ""},
    {"Gbk", u"交易成功", kCodePageGbk, "交易成功"},
    {"Utf8", u"交易成功", kCodePageUtf8, u8"交易成功"},
    {"Big5", u"中文測試", kCodePageBig5, "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5"},
    {"KeepsNul", std::u16string(u"a\0b", 3), kCodePageAnsi, std::string("a\0b", 3)},
    {"OutsideGbk", u"a\U0001F600\u0E01", kCodePageGbk, "a??"},
    {"LoneSurrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, kCodePageGbk, "a?b"},
};

void PrintTo(const ToStringCase& c, std::ostream* os) { *os << c.name; }

class QVWStringToStringTest : public ::testing::TestWithParam<ToStringCase> {};

TEST_P(QVWStringToStringTest, ConvertsTheHeldCharacters) {
    const ToStringCase& c = GetParam();
    // Passing data and size carries the KeepsNul row through whole; a pointer alone would stop at
    // the NUL.
    EXPECT_EQ(c.text, QVWString(c.wide.data(), c.wide.size()).ToString(c.codePage));
}

INSTANTIATE_TEST_SUITE_P(, QVWStringToStringTest, ::testing::ValuesIn(kToString),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVWStringTest, AnsiFollowsTheCodePageSetting) {
    // Within this scope the ANSI code page is 950, so the bytes must equal those expected for Big5
    // in the tables above, not GBK.
    testsupport::ScopedAnsiCodePage acp("950");
    const std::string big5 = QVWString(u"中文").ToString(kCodePageAnsi);
    const std::u16string back = QVWString(big5, kCodePageAnsi);
    EXPECT_EQ("\xA4\xA4\xA4\xE5", big5);
    EXPECT_EQ(u"中文", back);
}

TEST(QVWStringTest, ToBstrCopiesExactly) {
    // Empty text gives a null string, not an allocated one of length zero.
    EXPECT_EQ(nullptr, QVWString().ToBstr());

    const QVWString text(u"中\0文", 3);
    platform::Bstr copy = text.ToBstr();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(3u, platform::BstrLength(copy));
    EXPECT_EQ(text, std::u16string(copy, 3));
    // The terminator lies just past the counted length, so it is readable at index 3 but not
    // included in the 3.
    EXPECT_EQ(u'\0', copy[3]);
    platform::FreeBstr(copy);
}

TEST(QVWStringTest, AssignBstrTakesAndFrees) {
    QVWString text(u"old");
    EXPECT_FALSE(text.AssignBstr(nullptr, true));
    EXPECT_EQ(u"old", text);

    // An empty string is refused and left to its owner.
    platform::Bstr empty = platform::AllocBstr(u"", 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_FALSE(text.AssignBstr(empty, true));
    EXPECT_EQ(u"old", text);
    platform::FreeBstr(empty);

    platform::Bstr kept = platform::AllocBstr(u"a\0b", 3);
    // With false the caller keeps ownership, so the string is still valid here and is freed by the
    // test afterwards.
    EXPECT_TRUE(text.AssignBstr(kept, false));
    EXPECT_EQ(std::u16string(u"a\0b", 3), text);
    platform::FreeBstr(kept);

    // Under the leak checker, a string that was not freed fails the run.
    EXPECT_TRUE(text.AssignBstr(QVWString(u"交易").ToBstr(), true));
    EXPECT_EQ(u"交易", text);
}

TEST(BstrTest, AllocatesLengthPrefixedStrings) {
    EXPECT_EQ(0u, platform::BstrLength(nullptr));
    platform::FreeBstr(nullptr);

    platform::Bstr zeros = platform::AllocBstr(nullptr, 2);
    ASSERT_NE(nullptr, zeros);
    EXPECT_EQ(2u, platform::BstrLength(zeros));
    // Reading three characters from a string of length 2 takes in the terminator, so this covers
    // both zeroed characters and the end mark.
    EXPECT_EQ(std::u16string(3, u'\0'), std::u16string(zeros, 3));
    platform::FreeBstr(zeros);

    // At two bytes per character this count needs 0x100000000 bytes, one more than a 32-bit byte
    // count can hold, so the allocation must be refused with null.
    EXPECT_EQ(nullptr, platform::AllocBstr(u"x", 0x80000000u));
}

TEST(QVVariantTest, HoldsAnInteger) {
    const QVVariant value(42L);
    const platform::Variant v = value.GetVariant();
    EXPECT_EQ(platform::VariantKind::Int32, v.kind);
    EXPECT_EQ(42, v.int32);
    EXPECT_EQ(-7, QVVariant(-7).GetVariant().int32);
    EXPECT_EQ(0, QVVariant(0).GetVariant().int32);
}

TEST(QVVariantTest, HoldsTheTextAsUtf16) {
    const QVVariant value("交易成功");
    const platform::Variant v = value.GetVariant();
    ASSERT_EQ(platform::VariantKind::String, v.kind);
    // The 8 GBK bytes become 4 UTF-16 units.
    ASSERT_EQ(4u, platform::BstrLength(v.string));
    EXPECT_EQ(u"交易成功", std::u16string(v.string, 4));
    // Copies refer to the holder's string; the holder frees it once.
    EXPECT_EQ(v.string, value.GetVariant().string);
}

// The kind stays String even when the pointer is null, so a reader has to look at the kind and not
// take null for an empty variant. BstrLength gives 0 for such a pointer.
TEST(QVVariantTest, EmptyTextGivesNullString) {
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        const QVVariant value(text);
        EXPECT_EQ(platform::VariantKind::String, value.GetVariant().kind);
        EXPECT_EQ(nullptr, value.GetVariant().string);
    }
}

TEST(VariantTest, ClearFreesAndEmpties) {
    platform::Variant v;
    v.kind = platform::VariantKind::String;
    v.string = platform::AllocBstr(u"abc", 3);
    platform::ClearVariant(v);
    EXPECT_EQ(platform::VariantKind::Empty, v.kind);
    EXPECT_EQ(nullptr, v.string);
    // Clearing twice must be harmless: the first call left the kind Empty and the pointer null, so
    // nothing is freed again.
    platform::ClearVariant(v);
}

}  // namespace
