/*
 * Runs the field checks and the character tests beneath them over tables of accepted and refused
 * text. A field check returns whether the text is accepted and writes its error code only on
 * refusal. Text may be GBK or Big5, so matching has to go by whole characters: a trail byte can
 * equal a backslash, and two neighbouring characters can contain the bytes of a third. The later
 * tests cover whole-text questions, single character codes and the ranges of double-byte pairs,
 * and then repeat some name checks under both code pages.
 */
#include "security/FieldValidators.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::GbkToBig5;
using testsupport::ScopedAnsiCodePage;

using FieldCheck = bool (*)(const std::string&, std::string&);

// The check name appears only in failure messages; the loop calls fn.
struct FieldCase {
    const char* check;
    // The second argument receives the error code.
    FieldCheck fn;
    // A std::string can hold rows built at run time, such as converted Big5 text or 31 repeated
    // letters.
    std::string text;
    const char* code;  // nullptr: accepted
};

// Many rows stand on either side of a limit. Amount takes 13 digits before the point and refuses
// 14, SmallDecimal takes 4 before it and 7 after, and Email takes 30 + 5 = 35 bytes and refuses
// 36. ProvinceName takes ten two-byte characters and refuses eleven. DigitCode tests length and
// digits before it looks for a pattern: 3456789 is a run but has only seven digits, so it answers
// BLPUB18, while 12345678 answers BLPUB07. CheckBankName finds its word anywhere in the text,
// whereas the province and city words have to end it.
const FieldCase kFieldCases[] = {
    {"NoSpecialChars", CheckNoSpecialChars, "", nullptr},
    {"NoSpecialChars", CheckNoSpecialChars, "ABC 123-_.", nullptr},
    {"NoSpecialChars", CheckNoSpecialChars, "澜桥银行上海分行", nullptr},
    {"NoSpecialChars", CheckNoSpecialChars, "a\\b", "BLPUB02"},
    {"NoSpecialChars", CheckNoSpecialChars, "say \"hi\"", "BLPUB02"},
    {"NoSpecialChars", CheckNoSpecialChars, "~", "BLPUB02"},
    {"NoSpecialChars", CheckNoSpecialChars, "50%", "BLPUB02"},
    {"NoSpecialChars", CheckNoSpecialChars, "中文,逗号", "BLPUB02"},
    // Big5 許 and 功 end in the byte of a backslash; a character is not its trail byte.
    {"NoSpecialChars", CheckNoSpecialChars, GbkToBig5("許功"), nullptr},
    {"NoSpecialChars", CheckNoSpecialChars, "\xB3\x5C", nullptr},

    {"Amount", CheckAmount, "0", nullptr},
    {"Amount", CheckAmount, "-0.00", nullptr},
    {"Amount", CheckAmount, "+12.5", nullptr},
    {"Amount", CheckAmount, "1.", nullptr},
    {"Amount", CheckAmount, "9999999999999.99", nullptr},
    {"Amount", CheckAmount, "99999999999999", "BLPUB03"},
    {"Amount", CheckAmount, "1.234", "BLPUB03"},
    {"Amount", CheckAmount, "+-1", "BLPUB03"},
    {"Amount", CheckAmount, "1e5", "BLPUB03"},
    {"Amount", CheckAmount, ".5", "BLPUB03"},
    {"Amount", CheckAmount, "", "BLPUB03"},
    {"Amount", CheckAmount, "-", "BLPUB03"},
    {"Amount", CheckAmount, "1,000", "BLPUB03"},
    {"Amount", CheckAmount, "1.2.3", "BLPUB03"},

    {"Time", CheckTime, "000000", nullptr},
    {"Time", CheckTime, "235959", nullptr},
    {"Time", CheckTime, "240000", "BLPUB05"},
    {"Time", CheckTime, "236000", "BLPUB05"},
    {"Time", CheckTime, "235960", "BLPUB05"},
    {"Time", CheckTime, "23595", "BLPUB05"},
    {"Time", CheckTime, "2359590", "BLPUB05"},
    {"Time", CheckTime, "12 000", "BLPUB05"},

    {"DigitCode", CheckDigitCode, "12345679", nullptr},
    {"DigitCode", CheckDigitCode, "78901234", nullptr},  // 9 to 0 breaks the run
    {"DigitCode", CheckDigitCode, "1234567", "BLPUB18"},
    {"DigitCode", CheckDigitCode, "1234567a", "BLPUB18"},
    {"DigitCode", CheckDigitCode, "11111111", "BLPUB07"},
    {"DigitCode", CheckDigitCode, "12345678", "BLPUB07"},
    {"DigitCode", CheckDigitCode, "87654321", "BLPUB07"},
    {"DigitCode", CheckDigitCode, "3456789", "BLPUB18"},

    {"PhoneNo", CheckPhoneNo, "(021) 6888-1234", nullptr},
    {"PhoneNo", CheckPhoneNo, "123456", nullptr},
    {"PhoneNo", CheckPhoneNo, "12345", "BLPUB08"},
    {"PhoneNo", CheckPhoneNo, std::string(23, '1'), "BLPUB08"},
    {"PhoneNo", CheckPhoneNo, "021-6888+1", "BLPUB08"},

    {"MobileNo", CheckMobileNo, "13812345678", nullptr},
    {"MobileNo", CheckMobileNo, "15912345678", nullptr},
    {"MobileNo", CheckMobileNo, "14712345678", "BLPUB09"},
    {"MobileNo", CheckMobileNo, "18612345678", "BLPUB09"},
    {"MobileNo", CheckMobileNo, "1381234567", "BLPUB09"},
    {"MobileNo", CheckMobileNo, "1381234567x", "BLPUB09"},

    {"Email", CheckEmail, "a@b.cn", nullptr},
    {"Email", CheckEmail, "a@.cn", nullptr},
    {"Email", CheckEmail, "first.last@host", "BLPUB11"},
    {"Email", CheckEmail, "@b.cn", "BLPUB11"},
    {"Email", CheckEmail, "a.b@", "BLPUB11"},
    {"Email", CheckEmail, "a@b@c.cn", "BLPUB11"},
    {"Email", CheckEmail, "abc.cn", "BLPUB11"},
    {"Email", CheckEmail, std::string(30, 'a') + "@b.cn", nullptr},  // 35 bytes
    {"Email", CheckEmail, std::string(31, 'a') + "@b.cn", "BLPUB11"},

    {"BankName", CheckBankName, "行", nullptr},
    {"BankName", CheckBankName, "行政部", nullptr},
    {"BankName", CheckBankName, "某某农村信用社", nullptr},
    {"BankName", CheckBankName, "某某金库", nullptr},
    {"BankName", CheckBankName, GbkToBig5("某某聯社"), nullptr},
    {"BankName", CheckBankName, GbkToBig5("某某信託"), nullptr},
    {"BankName", CheckBankName, GbkToBig5("金庫"), nullptr},
    {"BankName", CheckBankName, "某某公司", "BLPUB12"},
    {"BankName", CheckBankName, "", "BLPUB12"},
    // The bytes of 行 across two characters (拘 ends, 醒 begins with them) are not the word.
    {"BankName", CheckBankName, "拘醒", "BLPUB12"},

    {"CodeText", CheckCodeText, "", nullptr},
    {"CodeText", CheckCodeText, "AB-12*x", nullptr},
    {"CodeText", CheckCodeText, "AB 12", "BLPUB14"},
    {"CodeText", CheckCodeText, "AB_12", "BLPUB14"},

    {"Digits", CheckDigits, "", nullptr},
    {"Digits", CheckDigits, "0123", nullptr},
    {"Digits", CheckDigits, "12a", "BLPUB15"},

    {"SmallDecimal", CheckSmallDecimal, "", nullptr},
    {"SmallDecimal", CheckSmallDecimal, "1234.1234567", nullptr},
    {"SmallDecimal", CheckSmallDecimal, "-0.5", nullptr},
    {"SmallDecimal", CheckSmallDecimal, ".5", nullptr},
    {"SmallDecimal", CheckSmallDecimal, "1-2", nullptr},
    {"SmallDecimal", CheckSmallDecimal, "12345", "BLPUB17"},
    {"SmallDecimal", CheckSmallDecimal, "1.12345678", "BLPUB17"},
    {"SmallDecimal", CheckSmallDecimal, "+1", "BLPUB17"},

    {"ProvinceName", CheckProvinceName, "广东省", nullptr},
    {"ProvinceName", CheckProvinceName, "上海市", nullptr},
    {"ProvinceName", CheckProvinceName, "广西壮族自治区", nullptr},
    {"ProvinceName", CheckProvinceName, GbkToBig5("廣西壯族自治區"), nullptr},
    {"ProvinceName", CheckProvinceName, GbkToBig5("廣東省"), nullptr},
    {"ProvinceName", CheckProvinceName, "x", "BLPUB19"},
    {"ProvinceName", CheckProvinceName, "abcde", "BLPUB19"},
    {"ProvinceName", CheckProvinceName, "省会", "BLPUB19"},
    {"ProvinceName", CheckProvinceName, "省会城市", nullptr},  // 市 ends it
    {"ProvinceName", CheckProvinceName, "省级省", "BLPUB19"},     // first 省 is not at the end
    {"ProvinceName", CheckProvinceName, "黑龙江黑龙江黑龙江省", nullptr},  // 20 bytes
    {"ProvinceName", CheckProvinceName, "黑龙江黑龙江黑龙江江省", "BLPUB19"},

    {"CityName", CheckCityName, "苏州", nullptr},
    {"CityName", CheckCityName, "大兴安岭林区", nullptr},
    {"CityName", CheckCityName, "满洲里口岸", nullptr},
    {"CityName", CheckCityName, GbkToBig5("昌都地區"), nullptr},
    {"CityName", CheckCityName, GbkToBig5("某某縣"), nullptr},
    {"CityName", CheckCityName, "abc", "BLPUB20"},
    {"CityName", CheckCityName, "县城", "BLPUB20"},
};

TEST(FieldChecksTest, AcceptOrGiveTheirCode) {
    for (const FieldCase& c : kFieldCases) {
        std::string code = "BLPUB99";  // a code left from an earlier check
        const bool ok = c.fn(c.text, code);
        EXPECT_EQ(c.code == nullptr, ok) << c.check << " [" << c.text << "]";
        // An accepted text must leave the earlier code in place. A caller that reuses one variable
        // for several checks therefore has to go by the returned bool, not by whether code is
        // empty.
        EXPECT_EQ(c.code ? c.code : "BLPUB99", code) << c.check << " [" << c.text << "]";
    }
}

// Empty text counts as all digits and as a trivial sequence, so a caller that needs a value must
// test for emptiness itself. A trivial sequence moves by the same step of 0, 1 or -1 throughout:
// 4321 does, 1232 turns back at its end, and 8901 breaks between 9 and 0.
TEST(TextTestsTest, AnswerForEachText) {
    // The municipality and bank names are compared whole, in simplified GBK or traditional Big5.
    // 北京 without its 市 fails, and so does 北京市区 with something after it; the bank's name followed
    // by a branch is not its own name either. For HasDigitAndLetter the bytes of a Chinese
    // character are not letters, so 中1 has only a digit.
    struct {
        const char* test;
        bool (*fn)(const std::string&);
        std::string text;
        bool expected;
    } const cases[] = {
        {"IsAllDigits", IsAllDigits, "", true},
        {"IsAllDigits", IsAllDigits, "0987", true},
        {"IsAllDigits", IsAllDigits, "09 87", false},
        {"IsTrivialSequence", IsTrivialSequence, "", true},
        {"IsTrivialSequence", IsTrivialSequence, "7", true},
        {"IsTrivialSequence", IsTrivialSequence, "aaaa", true},
        {"IsTrivialSequence", IsTrivialSequence, "abcd", true},
        {"IsTrivialSequence", IsTrivialSequence, "4321", true},
        {"IsTrivialSequence", IsTrivialSequence, "1232", false},
        {"IsTrivialSequence", IsTrivialSequence, "8901", false},
        {"HasDigitAndLetter", HasDigitAndLetter, "a1", true},
        {"HasDigitAndLetter", HasDigitAndLetter, "abc", false},
        {"HasDigitAndLetter", HasDigitAndLetter, "123", false},
        {"HasDigitAndLetter", HasDigitAndLetter, "中1", false},
        {"IsAllowedTextChars", IsAllowedTextChars, "PAY TO: A/C 12-3 (ref.1,'x'+?)\r\n", true},
        {"IsAllowedTextChars", IsAllowedTextChars, "a_b", false},
        {"IsAllowedTextChars", IsAllowedTextChars, "中", false},
        {"IsMunicipality", IsMunicipality, "北京市", true},
        {"IsMunicipality", IsMunicipality, "重庆市", true},
        {"IsMunicipality", IsMunicipality, GbkToBig5("重慶市"), true},
        {"IsMunicipality", IsMunicipality, GbkToBig5("天津市"), true},
        {"IsMunicipality", IsMunicipality, "北京", false},
        {"IsMunicipality", IsMunicipality, "北京市区", false},
        {"IsOwnBankName", IsOwnBankName, "澜桥银行", true},
        {"IsOwnBankName", IsOwnBankName, "澜行", true},
        {"IsOwnBankName", IsOwnBankName, GbkToBig5("瀾橋行"), true},
        {"IsOwnBankName", IsOwnBankName, GbkToBig5("瀾橋銀行"), true},
        {"IsOwnBankName", IsOwnBankName, "澜桥银行上海分行", false},
    };
    // The text is printed in brackets so that an empty string or stray blanks can be seen.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.fn(c.text)) << c.test << " [" << c.text << "]";
}

TEST(CharTestsTest, ClassifyCodes) {
    EXPECT_TRUE(IsDigitChar('0'));
    EXPECT_TRUE(IsDigitChar('9'));
    EXPECT_FALSE(IsDigitChar('a'));
    EXPECT_TRUE(IsLetterChar('Z'));
    EXPECT_TRUE(IsLetterChar('a'));
    // The bracket is the code directly after Z, so this pins the upper end of the capitals.
    EXPECT_FALSE(IsLetterChar('['));
    // This is the code of A with the high bit set, as found in double-byte text; dropping that bit
    // would make it a letter.
    EXPECT_FALSE(IsLetterChar(0xC1));
    EXPECT_TRUE(IsHighByteChar(0x80));
    EXPECT_TRUE(IsHighByteChar(0xFE));
    EXPECT_TRUE(IsHighByteChar(static_cast<char>(0xB0)));  // a plain char arrives negative
    // The last code below the high range, paired with 0x80 above, which is the first one inside
    // it.
    EXPECT_FALSE(IsHighByteChar(0x7F));
    EXPECT_TRUE(ContainsChar('b', "abc"));
    EXPECT_FALSE(ContainsChar('d', "abc"));
    // The zero that ends a C string is not one of its characters, although strchr would find it
    // there.
    EXPECT_FALSE(ContainsChar('\0', ""));
}

// The pairs sit at the edges of the three ranges. GBK leads run from 0x81 to 0xFE, with trails
// from 0x40 to 0xFE except 0x7F. GB2312 needs a lead from 0xA1 to 0xF7 and a trail from 0xA1. Big5
// leads run from 0xA1 to 0xF9, and its trails leave a gap between 0x7E and 0xA1, which is why 0xB0
// 0x80 is GBK alone.
TEST(DoubleByteTestsTest, FollowTheCodePageRanges) {
    // The ranges overlap, so more than one answer may be true for a pair: 0xA1 0xA1 passes all
    // three tests. A true answer shows that the pair is possible in that encoding, not that the
    // text is written in it.
    struct {
        unsigned lead;
        unsigned trail;
        bool gbk;
        bool gb2312;
        bool big5;
    } const cases[] = {
        {0x81, 0x40, true, false, false},  {0xFE, 0xFE, true, false, false}, {0xA1, 0xA1, true, true, true},
        {0xF7, 0xFE, true, true, true},    {0xF8, 0xA1, true, false, true},  {0xF9, 0x7E, true, false, true},
        {0xFA, 0x40, true, false, false},  {0xB0, 0x7F, false, false, false}, {0xB0, 0x80, true, false, false},
        {0xB0, 0xFF, false, false, false}, {0x80, 0xA1, false, false, false}, {0xA1, 0x40, true, false, true},
        {0x1B0, 0x1A1, true, true, true},  // only the low eight bits count
    };
    for (const auto& c : cases) {
        // The pair is printed in hexadecimal to match the table.
        EXPECT_EQ(c.gbk, IsGbkDoubleByte(c.lead, c.trail)) << std::hex << c.lead << " " << c.trail;
        EXPECT_EQ(c.gb2312, IsGb2312DoubleByte(c.lead, c.trail)) << std::hex << c.lead << " " << c.trail;
        EXPECT_EQ(c.big5, IsBig5DoubleByte(c.lead, c.trail)) << std::hex << c.lead << " " << c.trail;
    }
}

// The amount functions write in the encoding of the code page, but these checks must recognize
// both encodings under either page. Under 936 the Big5 words are the foreign ones, and under 950
// the GBK words are.
TEST(FieldChecksTest, Big5WordsMatchWhateverTheCodePage) {
    for (const char* acp : {"936", "950"}) {
        ScopedAnsiCodePage scoped(acp);
        // The value is not examined, because all four names are accepted and no code is due.
        std::string code;
        EXPECT_TRUE(CheckBankName(GbkToBig5("某某聯社"), code)) << acp;
        EXPECT_TRUE(CheckBankName("某某联社", code)) << acp;
        EXPECT_TRUE(CheckCityName(GbkToBig5("台中縣"), code)) << acp;
        EXPECT_TRUE(CheckCityName("某某县", code)) << acp;
    }
}

}  // namespace
