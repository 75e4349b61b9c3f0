/*
 * Checks a delimiter splitter and three format predicates against tables of inputs and expected
 * results. The split table gives each row a fresh output vector, while a separate test starts from
 * a vector that already holds an element. Each predicate row runs one text through all three
 * predicates, so it also pins down texts that satisfy more than one.
 */
#include "foundation/TextValidators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitByCharsTest, RunsOfDelimitersCutOnce) {
    // A leading delimiter gives an empty first element but a trailing run adds nothing, so
    // ",a,,b,," becomes "", "a", "b". Text that is empty or all delimiters still gives one empty
    // element.
    struct Case {
        std::string text, delimiters;
        std::vector<std::string> expected;
    } cases[] = {
        {",a,,b,,", ",", {"", "a", "b"}},
        {"", ",", {""}},
        {"a b;c", " ;", {"a", "b", "c"}},
        {"a; ;b", " ;", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {"abc", "", {"abc"}},
        {",,,", ",", {""}},
        {"中文,x", ",", {"中文", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        SplitByChars(c.text, c.delimiters, out);
        EXPECT_EQ(c.expected, out) << c.text;
    }
}

TEST(SplitByCharsTest, AppendsToWhatIsThere) {
    std::vector<std::string> out{"old"};
    SplitByChars("a,b", ",", out);
    EXPECT_EQ((std::vector<std::string>{"old", "a", "b"}), out);
}

struct ValidatorCase {
    std::string text;
    bool email;
    bool mobile;
    bool phone;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as
// raw bytes.
void PrintTo(const ValidatorCase& row, std::ostream* os) { *os << ::testing::PrintToString(row.text); }

// Rows sit on both sides of each limit: 4 to 35 bytes for an email, 6 to 22 digits for a phone.
const ValidatorCase kValidatorCases[] = {
    {"", false, false, false},
    {"a@b", false, false, false},  // 3 bytes
    {"abc@", false, false, false},  // the only at sign is the last byte
    {"a@bc", true, false, false},
    {"@abc", true, false, false},
    {"a@b@", true, false, false},  // only the first at sign counts
    {"abcd", false, false, false},
    {std::string(31, 'x') + "@y.z", true, false, false},   // 35 bytes
    {std::string(32, 'x') + "@y.z", false, false, false},  // 36 bytes
    {"13812345678", false, true, true},
    {"15812345678", false, false, true},
    {"1381234567", false, false, true},    // 10 digits
    {"138123456789", false, false, true},  // 12 digits
    {"1381234567x", false, false, false},
    {"(010) 1234-567", false, false, true},
    {"12345", false, false, false},
    {"123456", false, false, true},
    {std::string(22, '1'), false, false, true},
    {std::string(23, '1'), false, false, false},
    {"010+12345", false, false, false},
    {"010\t12345", false, false, false},
};

class ValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(ValidatorTest, ChecksFormat) {
    const ValidatorCase& c = GetParam();
    EXPECT_EQ(c.email, IsEmailLike(c.text));
    EXPECT_EQ(c.mobile, IsMobileNumber(c.text));
    EXPECT_EQ(c.phone, IsPhoneNumber(c.text));
}

INSTANTIATE_TEST_SUITE_P(, ValidatorTest, ::testing::ValuesIn(kValidatorCases));

}  // namespace
