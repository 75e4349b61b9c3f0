/*
 * Checks reading values out of the KPXDATA block of a message, building such a block as an answer,
 * and handing it over in a host buffer. Two tables cover the readers by tag pair and by element
 * name, and a pseudo-random test compares GetKpxDataValue with a two-step reading. The last two
 * tests follow the buffers, whose reuse depends on the thread and on the order in which they are
 * given back.
 */
#include "core/KpxData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "foundation/QVString.h"

namespace {

struct ValueCase {
    const char* name;
    std::string text;
    std::string start;
    std::string end;
    bool keepTags;
    std::string expected;
};
void PrintTo(const ValueCase& row, std::ostream* os) { *os << row.name; }

// A missing block, tag or end tag gives an empty string, the same as an empty element, so callers
// cannot tell these apart. EndBeforeStart shows that an end tag counts only after the start tag.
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

// The value is the field read from the block read from the text, on any input.
TEST(KpxDataValueRandomTest, AgreesWithReadingTheBlockFirst) {
    // Fragments such as "<" and "A>" can join into a whole tag, so tags also arise across the
    // seams between pieces.
    const std::string pieces[] = {"<KPXDATA>", "</KPXDATA>", "<A>", "</A>", "A>", "x", "<", ">"};
    // The pairs include tags that overlap, "A>" being the tail of "<A>", and one pair whose start
    // and end are the same text.
    const std::pair<std::string, std::string> tags[] = {{"<A>", "</A>"}, {"<A>", "A>"}, {"A>", "<A>"}, {"x", "x"}};
    // The fixed seed makes each run build the same texts, so a failure can be repeated. Unsigned
    // arithmetic wraps without undefined behaviour.
    unsigned seed = 7;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245 + 12345;
            // The higher bits are used because the lowest bits of such a generator repeat after
            // very few steps.
            text += pieces[(seed >> 16) % 8];
        }
        for (const auto& tag : tags) {
            for (const bool keep : {false, true}) {
                // The reference result takes two steps: cut out the block, then search only inside
                // it. An empty or absent block ends the search with an empty value.
                const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", false);
                const std::string expected = block.empty() ? "" : GetStringBetween(block, tag.first, tag.second, keep);
                ASSERT_EQ(expected, GetKpxDataValue(text, tag.first, tag.second, keep)) << text;
            }
        }
    }
}

struct FieldCase {
    const char* name;
    std::string message;
    std::string tag;
    std::string expected;
};
void PrintTo(const FieldCase& row, std::ostream* os) { *os << row.name; }

// In LongerNameNotTaken, FILENAMES begins with FILENAME, so a match has to include the closing
// bracket of the tag; otherwise "x" or part of the longer tag would be read.
const FieldCase kFields[] = {
    {"InBlock", "<R><KPXDATA><FILENAME>a.txt</FILENAME></KPXDATA></R>", "FILENAME", "a.txt"},
    {"OutsideBlockIgnored", "<FILENAME>x</FILENAME><KPXDATA><B>1</B></KPXDATA>", "FILENAME", ""},
    {"LongerNameNotTaken", "<KPXDATA><FILENAMES>x</FILENAMES><FILENAME>a</FILENAME></KPXDATA>", "FILENAME", "a"},
    {"EmptyElement", "<KPXDATA><ZIPFILE></ZIPFILE></KPXDATA>", "ZIPFILE", ""},
    {"Missing", "<KPXDATA><A>1</A></KPXDATA>", "ZIPFILE", ""},
    {"NoBlock", "<BUSETYPE>R1</BUSETYPE>", "BUSETYPE", ""},
    {"GbkValue", "<KPXDATA><NAM>张三</NAM></KPXDATA>", "NAM", "张三"},
};

class KpxFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(KpxFieldTest, ReadsTheElementOfTheBlockWithoutTags) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(c.expected, KpxField(c.message, c.tag));
}

INSTANTIATE_TEST_SUITE_P(, KpxFieldTest, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KpxAnswerTest, OneElementPerLineAndAHostBufferWithItsNul) {
    // The third argument goes in unchanged before the closing tag, so it has to bring its own tags
    // and line ends.
    const std::string answer = BuildKpxAnswer("1", "余额不足", "<FILENAME>a.txt</FILENAME>\r\n");
    EXPECT_EQ("<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>余额不足</ERRMSG>\r\n<FILENAME>a.txt</FILENAME>\r\n"
              "</KPXDATA>",
              answer);
    char* buffer = CopyToHostBuffer(answer);
    EXPECT_EQ(answer, std::string(buffer));
    delete[] buffer;
    // An empty answer still gives a real buffer, holding just the terminating NUL.
    buffer = CopyToHostBuffer("");
    EXPECT_EQ('\0', buffer[0]);
    delete[] buffer;
}

// A buffer the host gives back serves the thread's next answer that fits, on whichever thread
// it was given back; a smaller one or one kept already is freed (ASan sees every byte).
TEST(KpxAnswerTest, GivenBackBuffersServeTheNextAnswerOfTheThread) {
    char* first = CopyToHostBuffer(std::string(5000, 'a'));
    FreeHostBuffer(first);
    char* second = CopyToHostBuffer("short");
    // The 5000-character buffer is reused for five characters; equal addresses prove the reuse,
    // and the text check proves that the new NUL cuts off the old content.
    EXPECT_EQ(first, second);
    EXPECT_STREQ("short", second);
    char* third = CopyToHostBuffer(std::string(9000, 'b'));  // larger than the kept one
    EXPECT_EQ(std::string(9000, 'b'), third);
    FreeHostBuffer(second);
    FreeHostBuffer(third);  // kept instead of the smaller one
    char* fourth = CopyToHostBuffer(std::string(8000, 'c'));
    EXPECT_EQ(third, fourth);
    EXPECT_EQ(std::string(8000, 'c'), fourth);

    // The join ends the other thread before the pointer is read here, so there is no race on it.
    char* other = nullptr;
    std::thread([&] { other = CopyToHostBuffer(std::string(3000, 'd')); }).join();
    FreeHostBuffer(other);  // given back here: kept here
    // The buffer made for 9000 characters displaces the one made for 3000, so the next request for
    // 7000 fits without a new allocation.
    FreeHostBuffer(fourth);
    char* fifth = CopyToHostBuffer(std::string(7000, 'e'));
    EXPECT_EQ(fourth, fifth);  // the larger of the two was kept
    EXPECT_EQ(std::string(7000, 'e'), fifth);
    delete[] fifth;  // still a plain new[]
    // A null pointer is accepted. The kept buffer was handed out as fifth and deleted, so the
    // release that follows meets a thread with nothing kept.
    FreeHostBuffer(nullptr);
    ReleaseThreadHostBuffer();
}

}  // namespace
