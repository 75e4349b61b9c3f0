/*
 * Checks the functions that spell an amount in Chinese capitals, plain Chinese numerals and
 * English, and the text conversions around them: normalizing, fixed decimals, percent, thousands
 * and zoned digits. Nearly all the cases are tables run by one loop, whose message names the
 * failing input. The expected Chinese literals are compared byte for byte as GBK, and GbkToBig5
 * turns them into the Big5 form. A ScopedAnsiCodePage has to be alive before a Chinese function is
 * called, because the same call answers in GBK under 936 and in Big5 under 950.
 */
#include "security/AmountWords.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::GbkToBig5;
using testsupport::ScopedAnsiCodePage;

// An empty words field means that the amount text is refused, not that it spells to nothing by
// accident.
struct CapitalsCase {
    const char* amount;
    // An empty code and "10" both spell the fraction digit by digit with 角 and 分. Other codes that
    // have a small unit spell it as one two-digit number, so 12.50 in "32" ends in 伍拾美分 and 12.05
    // in 零伍美分. Code "65" has no small unit here: 12.50 gives 壹拾贰元整 and the 50 is dropped.
    const char* currency;
    std::string words;
};

// A run of zeros between written digits becomes a single 零, and zeros at the end of a number are
// not written. For 1000010000 the groups are 10, 0001 and 0000: the first gives 壹拾亿, the three
// zeros of the second give one 零 before 壹万, and the last group gives nothing. The same rule joins
// yuan and fen in 1.05, while 0.05 has no whole part and is just 伍分. 整 closes an amount that has
// no fraction to write.
const CapitalsCase kCapitals[] = {
    {"1409.50", "", "壹仟肆佰零玖元伍角"},
    {"10.00", "", "壹拾元整"},
    {"0.05", "", "伍分"},
    {"0.50", "10", "伍角"},
    {"1.05", "", "壹元零伍分"},
    {"2.05", "", "贰元零伍分"},
    {"100.10", "", "壹佰元壹角"},
    {"100000", "", "壹拾万元整"},
    {"10001000", "", "壹仟万零壹仟元整"},
    {"10000100", "", "壹仟万零壹佰元整"},
    {"100000000", "", "壹亿元整"},
    {"1000010000", "", "壹拾亿零壹万元整"},
    {"9999999999999.99", "", "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
    {"0", "", "零元整"},
    {"-0.00", "", "零元整"},
    {"0", "32", "零美元整"},
    {"12.50", "65", "壹拾贰元整"},
    {"12.50", "32", "壹拾贰美元伍拾美分"},
    {"12.05", "32", "壹拾贰美元零伍美分"},
    {"12.55", "32", "壹拾贰美元伍拾伍美分"},
    {"12", "32", "壹拾贰美元整"},
    {"3", "35", "叁欧元整"},
    {"1.50", "43", "壹镑伍拾便士"},
    {"1.5", "85", "壹克郎伍拾欧尔"},
    {"1.01", "88", "壹克郎零壹欧尔"},
    {"7.5", "87", "柒法郎伍拾分"},
    {"1.5", "99", "壹元伍拾分"},
    {"-3", "", "叁元整"},  // the sign is not written
    {"1,000", "", ""},     // not a field of digits
};

TEST(AmountWordsTest, CapitalNumeralsInGbk) {
    ScopedAnsiCodePage acp("936");
    for (const CapitalsCase& c : kCapitals) {
        EXPECT_EQ(c.words, AmountToChineseCapitals(c.amount, c.currency)) << c.amount << " in " << c.currency;
    }
    // The signed form puts 负 before the words that the unsigned form gives; a positive amount
    // reads the same in both.
    EXPECT_EQ("负叁元整", SignedAmountToChineseCapitals("-3", ""));
    EXPECT_EQ("叁元整", SignedAmountToChineseCapitals("3", ""));
}

// A zoned field counts in hundredths and carries its sign in the last character. In 123} the final
// } is a 0 with a minus, so the field is -12.30 and reads 壹拾贰元叁角, again without the sign.
TEST(AmountWordsTest, ZonedFieldInCapitals) {
    // No code page is named here, and the GBK words are still expected.
    ScopedAnsiCodePage acp(nullptr);
    EXPECT_EQ("壹拾贰元叁角", ZonedToChineseCapitals("00000000000123}", ""));
    EXPECT_EQ("伍分", ZonedToChineseCapitals("5", ""));  // a short field is filled on the left
    // Sixteen characters are one more than the field holds, so the result is empty even though all
    // of them are digits. The next case has the right width but ends in x, which is no sign digit.
    EXPECT_EQ("", ZonedToChineseCapitals("0000000000000001", ""));
    EXPECT_EQ("", ZonedToChineseCapitals("00000000000012x", ""));
}

// Big5 has no simplified characters, so the expected words are given in traditional forms (貳, 萬,
// 億) before they are converted. The plain numerals and single digits follow the code page too, not
// just the amounts.
TEST(AmountWordsTest, Big5UnderCodePage950) {
    ScopedAnsiCodePage acp("950");
    EXPECT_EQ(GbkToBig5("壹仟肆佰零玖元伍角"), AmountToChineseCapitals("1409.50", ""));
    EXPECT_EQ(GbkToBig5("貳元零伍分"), AmountToChineseCapitals("2.05", ""));
    EXPECT_EQ(GbkToBig5("壹億元整"), AmountToChineseCapitals("100000000", ""));
    EXPECT_EQ(GbkToBig5("壹仟萬零壹仟元整"), AmountToChineseCapitals("10001000", ""));
    EXPECT_EQ(GbkToBig5("玖元整"), AmountToChineseCapitals("9", ""));
    EXPECT_EQ(GbkToBig5("零美元整"), AmountToChineseCapitals("0", "32"));
    EXPECT_EQ(GbkToBig5("壹歐元伍拾分"), AmountToChineseCapitals("1.50", "35"));
    EXPECT_EQ(GbkToBig5("壹鎊伍拾便士"), AmountToChineseCapitals("1.50", "43"));
    EXPECT_EQ(GbkToBig5("負參元整"), SignedAmountToChineseCapitals("-3", ""));
    EXPECT_EQ(GbkToBig5("九"), IntToChineseText(9));
    EXPECT_EQ(GbkToBig5("一十萬零五"), IntToChineseText(100005));
    EXPECT_EQ(GbkToBig5("一億"), IntToChineseText(100000000));
    EXPECT_EQ(GbkToBig5("零參陸玖"), DigitsToChinese("0369", true));
    EXPECT_EQ(GbkToBig5("陸"), DigitToChinese('6', true));
}

TEST(AmountWordsTest, PlainNumerals) {
    ScopedAnsiCodePage acp("936");
    // Ten keeps its leading one, so 10 is 一十. INT_MIN has no positive counterpart in int, so its
    // row needs a magnitude of 2147483648 that a plain int negation cannot give.
    const struct {
        int value;
        std::string words;
    } cases[] = {
        {0, "零"},
        {5, "五"},
        {10, "一十"},
        {15, "一十五"},
        {1001, "一千零一"},
        {100005, "一十万零五"},
        {10010000, "一千零一万"},
        {100000000, "一亿"},
        {1000000000, "一十亿"},
        {1000100000, "一十亿零一十万"},
        {INT_MAX, "二十一亿四千七百四十八万三千六百四十七"},
        {-15, "负一十五"},
        {INT_MIN, "负二十一亿四千七百四十八万三千六百四十八"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.words, IntToChineseText(c.value)) << c.value;
}

TEST(AmountWordsTest, Digits) {
    ScopedAnsiCodePage acp("936");
    // The flag selects capitals (柒) or plain numerals (七); zero is 零 in both.
    EXPECT_EQ("零", DigitToChinese('0', true));
    EXPECT_EQ("零", DigitToChinese('0', false));
    EXPECT_EQ("七", DigitToChinese('7', false));
    EXPECT_EQ("柒", DigitToChinese('7', true));
    EXPECT_EQ("", DigitToChinese('x', true));
    EXPECT_EQ("贰零壹玖", DigitsToChinese("2019", true));
    // Characters that are not digits are skipped, so this reads as 2019.
    EXPECT_EQ("二零一九", DigitsToChinese("2-0.1 9", false));
}

TEST(AmountWordsTest, EnglishWords) {
    // The fraction is filled to hundredths, so .5 becomes 50/100, and a fraction of zero is left
    // out together with its AND. With no whole part the words start at the fraction. Zero, empty,
    // negative or unreadable text and a third decimal all give an empty string.
    const struct {
        const char* amount;
        const char* words;
    } cases[] = {
        {"123.45", "ONE HUNDRED TWENTY THREE AND 45/100 ONLY"},
        {"100", "ONE HUNDRED ONLY"},
        {"0.05", "5/100 ONLY"},
        {"0.5", "50/100 ONLY"},
        {"1000001", "ONE MILLION ONE ONLY"},
        {"1010", "ONE THOUSAND TEN ONLY"},
        {"115", "ONE HUNDRED FIFTEEN ONLY"},
        {"12.3", "TWELVE AND 30/100 ONLY"},
        {"1.", "ONE ONLY"},
        {"+20", "TWENTY ONLY"},
        {"1000000000000", "ONE TRILLION ONLY"},
        {"9999999999999.99",
         "NINE TRILLION NINE HUNDRED NINETY NINE BILLION NINE HUNDRED NINETY NINE MILLION NINE HUNDRED NINETY NINE "
         "THOUSAND NINE HUNDRED NINETY NINE AND 99/100 ONLY"},
        {"0", ""},
        {"0.00", ""},
        {"", ""},
        {"abc", ""},
        {"12.345", ""},
        {"-5", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.words, AmountToEnglishWords(c.amount)) << c.amount;
}

TEST(AmountTextTest, NormalizeAndFormat) {
    // Extra decimals are cut, not rounded: 0012.345 becomes 12.34 and 1.239 becomes 123
    // hundredths. For a negative zoned amount the last digit turns into a sign character, } for 0,
    // J for 1 and R for 9, so -1.09 is 109 hundredths ending in R.
    const struct {
        const char* fn;
        // One shared signature lets a single loop call every conversion; fn only labels the
        // failure message.
        std::string (*format)(const std::string&);
        const char* text;
        const char* expected;
    } cases[] = {
        {"Normalize", NormalizeAmountText, "001,234.50", "1234.50"},
        {"Normalize", NormalizeAmountText, "000", "0"},
        {"Normalize", NormalizeAmountText, ".5", "0.5"},
        {"Normalize", NormalizeAmountText, "0.00", "0.00"},
        {"Normalize", NormalizeAmountText, "", "0"},
        {"TwoDecimals", FormatAmountTwoDecimals, "", ""},
        {"TwoDecimals", FormatAmountTwoDecimals, "1234.5", "1234.50"},
        {"TwoDecimals", FormatAmountTwoDecimals, "0012.345", "12.34"},
        {"TwoDecimals", FormatAmountTwoDecimals, "-1,234.5", "-1234.50"},
        {"TwoDecimals", FormatAmountTwoDecimals, ".5", "0.50"},
        {"TwoDecimals", FormatAmountTwoDecimals, "7", "7.00"},
        {"Percent", RateToPercentText, "0.05", "5%"},
        {"Percent", RateToPercentText, "0", "0%"},
        {"Percent", RateToPercentText, "1", "100%"},
        {"Percent", RateToPercentText, "0.125", "12.5%"},
        {"Percent", RateToPercentText, "0.0005", "0.05%"},
        {"Percent", RateToPercentText, "0.1234567891", "12.3456789%"},
        {"Zoned", AmountToZonedText, "-12.3", "00000000000123}"},
        {"Zoned", AmountToZonedText, "12.3", "000000000001230"},
        {"Zoned", AmountToZonedText, "-0.01", "00000000000000J"},
        {"Zoned", AmountToZonedText, "-1.09", "00000000000010R"},
        {"Zoned", AmountToZonedText, "1.239", "000000000000123"},
        {"Zoned", AmountToZonedText, "", "000000000000000"},
        {"Zoned", AmountToZonedText, "12345678901234", "1234567890123400"},  // longer stays longer
        {"NormalizedZoned", NormalizedAmountToZoned, "1,234.5", "000000000123450"},
        {"FromZoned", ZonedToAmountText, "00000000000123}", "-12.30"},
        {"FromZoned", ZonedToAmountText, "00000000000010R", "-1.09"},
        {"FromZoned", ZonedToAmountText, "000000000000000", "0.00"},
        {"FromZoned", ZonedToAmountText, "999999999999999", "9999999999999.99"},
        {"FromZoned", ZonedToAmountText, "5", "0.05"},
        {"IntegerPart", ZonedIntegerPart, "123450", "1234"},
        {"IntegerPart", ZonedIntegerPart, "000000000000099", "0"},
        {"IntegerPart", ZonedIntegerPart, "", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.format(c.text)) << c.fn << " [" << c.text << "]";
}

TEST(AmountTextTest, Thousands) {
    const struct {
        const char* text;
        // The point is written even when no decimals follow it, and -1 behaves like 0: "12" gives
        // "12."
        int decimals;
        const char* expected;
    } cases[] = {
        {"1234567.5", 2, "1,234,567.50"}, {".5", 2, "0.50"},        {"-1234", 0, "-1,234."},
        {"", 2, "0.00"},                 {"+123", 1, "123.0"},     {"123456", 3, "123,456.000"},
        {"1.999", 2, "1.99"},            {"12", -1, "12."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, FormatAmountThousands(c.text, c.decimals)) << c.text;
}

// Only text already in the form ZonedToAmountText writes can come back unchanged: two decimals, no
// commas, a digit before the point. The last two amounts fill all fifteen digits, one with each
// sign.
TEST(AmountTextTest, ZonedFieldReadsBack) {
    for (const char* amount : {"-12.30", "0.00", "1234.56", "-0.01", "9999999999999.99", "-9999999999999.99"}) {
        EXPECT_EQ(amount, ZonedToAmountText(AmountToZonedText(amount))) << amount;
    }
}

TEST(AmountTextTest, ToDouble) {
    // Reading stops at the first character that cannot belong to the number, and text with no
    // number at its start gives 0.
    EXPECT_DOUBLE_EQ(1.5, TextToDouble("1.5abc"));
    EXPECT_DOUBLE_EQ(0, TextToDouble("abc"));
    EXPECT_DOUBLE_EQ(1234.5, AmountTextToDouble("1,234.5"));
    EXPECT_DOUBLE_EQ(-0.5, AmountTextToDouble("-.5"));
}

}  // namespace
