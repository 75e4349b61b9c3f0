#include "core/KpxData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ValueCase {
    const char* name;
    std::string text;
    std::string start;
    std::string end;
    bool keepTags;
    std::string expected;
};

const ValueCase kValues[] = {
    {"FirstOfTwo", "<R><KPXDATA><A>1</A><A>2</A></KPXDATA></R>", "<A>", "</A>", false, "1"},
    {"FirstWithTags", "<R><KPXDATA><A>1</A><A>2</A></KPXDATA></R>", "<A>", "</A>", true, "<A>1</A>"},
    {"OnlyFirstBlock", "<KPXDATA><B>x</B></KPXDATA><KPXDATA><A>2</A></KPXDATA>", "<A>", "</A>", false, ""},
    {"OutsideBlockIgnored", "<A>0</A><KPXDATA><B>x</B></KPXDATA>", "<A>", "</A>", false, ""},
    {"NoBlock", "<A>1</A>", "<A>", "</A>", false, ""},
    {"EmptyBlock", "<KPXDATA></KPXDATA>", "<A>", "</A>", false, ""},
    {"UnclosedBlock", "<KPXDATA><A>1</A>", "<A>", "</A>", false, ""},
    {"EndBeforeStart", "<KPXDATA></A>1<A></KPXDATA>", "<A>", "</A>", false, ""},
    {"EmptyTag", "<KPXDATA><A>1</A></KPXDATA>", "", "</A>", false, ""},
    {"EmptyValue", "<KPXDATA><A></A></KPXDATA>", "<A>", "</A>", false, ""},
    {"GbkValue", "<KPXDATA><NAM>张三</NAM></KPXDATA>", "<NAM>", "</NAM>", false, "张三"},
};

class KpxDataValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(KpxDataValueTest, ReadsBetweenTheFirstTagsOfTheFirstBlock) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(c.expected, GetKpxDataValue(c.text, c.start, c.end, c.keepTags));
}

INSTANTIATE_TEST_SUITE_P(, KpxDataValueTest, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KpxAnswerTest, OneElementPerLineAndAHostBufferWithItsNul) {
    const std::string answer = BuildKpxAnswer("1", "余额不足", "<FILENAME>a.txt</FILENAME>\r\n");
    EXPECT_EQ("<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>余额不足</ERRMSG>\r\n<FILENAME>a.txt</FILENAME>\r\n"
              "</KPXDATA>",
              answer);
    char* buffer = CopyToHostBuffer(answer);
    EXPECT_EQ(answer, std::string(buffer));
    delete[] buffer;
    buffer = CopyToHostBuffer("");
    EXPECT_EQ('\0', buffer[0]);
    delete[] buffer;
}

}  // namespace
